// The server side of the speech stream's wire form: the first subprotocol,
// the checks on the configuration frame, and the messages sent back.

/** The first subprotocol; the second one is the temporary key itself. */
export const KEY_PROTOCOL = 'soniox-api-key';

/** How long a pause ends an utterance when the configuration names no delay. */
export const DEFAULT_ENDPOINT_DELAY_MS = 2000;
export const MIN_ENDPOINT_DELAY_MS = 500;
export const MAX_ENDPOINT_DELAY_MS = 3000;
const MAX_MODEL_LENGTH = 100;
const MAX_HINTS = 10;
const LANGUAGE = /^[a-z]{2,3}$/;

/** What one stream was asked to recognise, read from its configuration frame. */
export interface StreamConfig {
  model: string;
  languageHints: string[];
  languageIdentification: boolean;
  endpointDetection: boolean;
  /** The silence that ends an utterance. */
  endpointDelayMs: number;
}

export type TranslationStatus = 'none' | 'original' | 'translation';

/** One token as the service sends it; members in the service's own spelling. */
export interface Token {
  text: string;
  start_ms?: number;
  end_ms?: number;
  is_final: boolean;
  language?: string;
  translation_status?: TranslationStatus;
}

export const END_TOKEN = '<end>';
export const FIN_TOKEN = '<fin>';

type Kind = 'string' | 'boolean' | 'integer' | 'strings';

const MEMBERS: Record<string, { kind: Kind; required: boolean }> = {
  model: { kind: 'string', required: true },
  audio_format: { kind: 'string', required: true },
  language_hints: { kind: 'strings', required: true },
  enable_language_identification: { kind: 'boolean', required: true },
  enable_endpoint_detection: { kind: 'boolean', required: true },
  max_endpoint_delay_ms: { kind: 'integer', required: false },
};

// Members through which older clients sent the key. The key is taken only from
// the subprotocol, where it never reaches a frame log; one sent here is refused.
const KEY_MEMBERS = new Set(['api_key', 'apiKey', 'key', 'token']);

const KIND_NAMES: Record<Kind, string> = {
  string: 'a string',
  boolean: 'true or false',
  integer: 'a whole number',
  strings: 'a list of strings',
};

function hasKind(value: unknown, kind: Kind): boolean {
  switch (kind) {
    case 'string':
      return typeof value === 'string';
    case 'boolean':
      return typeof value === 'boolean';
    case 'integer':
      return typeof value === 'number' && Number.isSafeInteger(value);
    case 'strings':
      return Array.isArray(value) && value.every((item) => typeof item === 'string');
  }
}

export type ConfigReading =
  { ok: true; config: StreamConfig } | { ok: false; code: 400 | 401; message: string };

const refuse = (message: string): ConfigReading => ({ ok: false, code: 400, message });

/** Reads the first text frame of a stream; every fault is named in the answer. */
export function readConfig(text: string): ConfigReading {
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return refuse('The configuration frame is not JSON.');
  }
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) {
    return refuse('The configuration frame must be a JSON object.');
  }
  const frame = raw as Record<string, unknown>;
  const names = Object.keys(frame);
  if (names.some((name) => KEY_MEMBERS.has(name))) {
    return { ok: false, code: 401, message: 'The key is accepted only as the second subprotocol.' };
  }
  const unknown = names.filter((name) => !Object.hasOwn(MEMBERS, name));
  if (unknown.length > 0) return refuse(`Unknown configuration member: ${unknown.join(', ')}.`);
  for (const [name, { kind, required }] of Object.entries(MEMBERS)) {
    if (!Object.hasOwn(frame, name)) {
      if (required) return refuse(`Missing configuration member: ${name}.`);
    } else if (!hasKind(frame[name], kind)) {
      return refuse(`The configuration member ${name} must be ${KIND_NAMES[kind]}.`);
    }
  }
  const model = frame.model as string;
  if (model.trim() === '' || model.length > MAX_MODEL_LENGTH) {
    return refuse(`The model must be a name of 1 to ${MAX_MODEL_LENGTH} characters.`);
  }
  if (frame.audio_format !== 'auto') return refuse('Only the audio_format "auto" is accepted.');
  const hints = frame.language_hints as string[];
  if (hints.length > MAX_HINTS || hints.some((hint) => !LANGUAGE.test(hint))) {
    return refuse(
      `language_hints must hold at most ${MAX_HINTS} codes of two or three letters a to z.`,
    );
  }
  const delay = frame.max_endpoint_delay_ms as number | undefined;
  if (delay !== undefined && (delay < MIN_ENDPOINT_DELAY_MS || delay > MAX_ENDPOINT_DELAY_MS)) {
    return refuse(
      `max_endpoint_delay_ms must lie between ${MIN_ENDPOINT_DELAY_MS} and ${MAX_ENDPOINT_DELAY_MS}.`,
    );
  }
  return {
    ok: true,
    config: {
      model,
      languageHints: [...hints],
      languageIdentification: frame.enable_language_identification as boolean,
      endpointDetection: frame.enable_endpoint_detection as boolean,
      endpointDelayMs: delay ?? DEFAULT_ENDPOINT_DELAY_MS,
    },
  };
}

/** A control frame after the configuration: finalize, keepalive or the empty end frame. */
export type Control = 'finalize' | 'keepalive' | 'end';

export function readControl(text: string): Control | null {
  if (text === '') return 'end';
  try {
    const raw: unknown = JSON.parse(text);
    if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
    const frame = raw as Record<string, unknown>;
    if (Object.keys(frame).length !== 1) return null;
    return frame.type === 'finalize' || frame.type === 'keepalive' ? frame.type : null;
  } catch {
    return null;
  }
}

export const errorMessage = (code: number, message: string): string =>
  JSON.stringify({ error_code: code, error_message: message });

/** One result: every newly final token once, then the whole unfinished tail again. */
export const resultMessage = (tokens: Token[], audioMs: number, finished = false): string =>
  JSON.stringify({ tokens, total_audio_proc_ms: Math.round(audioMs), finished });
