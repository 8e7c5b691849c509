// The speech service's wire form: the subprotocols, the configuration frame,
// the control frames and the reading of what the service sends back.

/** The first subprotocol; the second one is the temporary key itself. */
export const KEY_PROTOCOL = 'soniox-api-key';
export const OPEN_LIMIT_MS = 20_000;
export const KEEPALIVE_MS = 5_000;
/** Pieces held while no stream is open; about two minutes of 120 ms pieces. */
export const MAX_HELD = 1000;
export const FINALIZE_FRAME = '{"type":"finalize"}';
export const KEEPALIVE_FRAME = '{"type":"keepalive"}';
/** An empty text frame asks the service for its last results. */
export const END_FRAME = '';
/** Error codes that say "try again"; every other code is final. */
export const PASSING_CODES: ReadonlySet<number> = new Set([408, 500, 503]);

const END_TOKEN = '<end>';
const FIN_TOKEN = '<fin>';

/** What the service is asked to recognise, and how. */
export interface RecognitionSettings {
  model: string;
  languageHints: string[];
  /** How long a pause ends an utterance; left out, the service's own default applies. */
  maxEndpointDelayMs?: number;
  /** On unless set to false. */
  autoReconnect?: boolean;
  /** Reconnections in a row before the recording gives up; 5 unless set. */
  maxReconnectAttempts?: number;
}

/** The key must never go in here: it travels only as the second subprotocol. */
export function configFrame(settings: RecognitionSettings): string {
  const frame: Record<string, unknown> = {
    model: settings.model,
    audio_format: 'auto',
    language_hints: settings.languageHints,
    enable_language_identification: true,
    enable_endpoint_detection: true,
  };
  if (settings.maxEndpointDelayMs !== undefined) {
    frame.max_endpoint_delay_ms = settings.maxEndpointDelayMs;
  }
  return JSON.stringify(frame);
}

export type TranslationStatus = 'none' | 'original' | 'translation';

/** One recognised token, with only the members this program reads. */
export interface SpeechToken {
  text: string;
  start_ms?: number;
  end_ms?: number;
  is_final: boolean;
  language?: string;
  translation_status?: TranslationStatus;
}

export interface SpeechResult {
  tokens: SpeechToken[];
  finished: boolean;
}

export type ServiceMessage =
  | { kind: 'error'; code: number; message: string }
  | { kind: 'result'; result: SpeechResult; endOfUtterance: boolean };

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const finite = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) ? value : undefined;

function readToken(raw: unknown): SpeechToken | null {
  if (!isRecord(raw) || typeof raw.text !== 'string') return null;
  const token: SpeechToken = { text: raw.text, is_final: raw.is_final === true };
  const start = finite(raw.start_ms);
  const end = finite(raw.end_ms);
  if (start !== undefined) token.start_ms = start;
  if (end !== undefined) token.end_ms = end;
  if (typeof raw.language === 'string' && raw.language !== '') token.language = raw.language;
  const status = raw.translation_status;
  if (status === 'none' || status === 'original' || status === 'translation') {
    token.translation_status = status;
  }
  return token;
}

/**
 * Reads one text frame from the service; null for anything that is neither a
 * result nor an error (a frame that isn't JSON, a member of the wrong type).
 * The marker tokens are taken out here, so no reader ever mistakes them for words.
 */
export function readMessage(text: string): ServiceMessage | null {
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(raw)) return null;
  if (raw.error_code !== undefined && raw.error_code !== null) {
    const code = Number(raw.error_code);
    if (!Number.isInteger(code)) return null;
    const said = typeof raw.error_message === 'string' ? raw.error_message.trim() : '';
    return { kind: 'error', code, message: said || `The speech service failed (code ${code}).` };
  }
  const finished = raw.finished === true;
  if (!Array.isArray(raw.tokens) && !finished) return null;
  let endOfUtterance = false;
  const tokens: SpeechToken[] = [];
  for (const item of Array.isArray(raw.tokens) ? raw.tokens : []) {
    const token = readToken(item);
    if (!token) continue;
    if (token.text === END_TOKEN) endOfUtterance = true;
    else if (token.text !== FIN_TOKEN) tokens.push(token);
  }
  return { kind: 'result', result: { tokens, finished }, endOfUtterance };
}

/** The wait before reconnection `attempt` (1-based): 1 s, 2 s, 4 s, 8 s, 16 s. */
export const reconnectWaitMs = (attempt: number): number => 1000 * 2 ** (attempt - 1);
