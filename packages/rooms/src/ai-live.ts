// The live AI routes of one meeting (subtitle translation and AI Voice), as
// the app builds its requests and reads their answers, and as the local room
// service validates them. Their paths are in `AI` (routes.ts).
import { z } from 'zod';
import { LANG_CODE } from './ai.ts';
import { AI } from './routes.ts';

/** A phrase to translate is cut to this many characters (UTF-16 code units). */
export const TRANSLATE_MAX = 1000;
/** A spoken piece is cut to this many characters. */
export const SAID_MAX = 600;

/** `value` when it is a language code, else null. */
export function langOrNull(value: unknown): string | null {
  return typeof value === 'string' && LANG_CODE.test(value) ? value : null;
}

const code = () => z.string().regex(LANG_CODE, { error: 'expected a language code' });
const upTo = (max: number) =>
  z.string().refine((s) => s.length <= max, { error: `expected at most ${max} characters` });

// ---------------------------------------------------------------------------
// Requests

export const TranslateBodySchema = z.object({
  text: upTo(TRANSLATE_MAX),
  from: code().nullable(),
  to: code(),
});
export type TranslateBody = z.output<typeof TranslateBodySchema>;

export const VoiceSaidBodySchema = z.object({
  seq: z.number().int().nonnegative(),
  text: upTo(SAID_MAX),
  lang: code().nullable(),
});
export type VoiceSaidBody = z.output<typeof VoiceSaidBodySchema>;

export const VoiceListenBodySchema = z.object({ to: code().nullable() });
export type VoiceListenBody = z.output<typeof VoiceListenBodySchema>;

/** The query of `/voice/audio`, as the local service reads it from the address. */
export const VoiceAudioQuerySchema = z.object({
  seq: z.coerce.number().int().nonnegative(),
  to: code(),
});
export type VoiceAudioQuery = z.output<typeof VoiceAudioQuerySchema>;

/** The body of a translation request: the phrase's first 1000 characters, `from` only when it is a code. */
export function translateBody(text: string, from: string | null, to: string): TranslateBody {
  return { text: text.slice(0, TRANSLATE_MAX), from: langOrNull(from), to };
}

/** The body of a spoken piece: its first 600 characters, `lang` only when it is a code. */
export function voiceSaidBody(seq: number, text: string, lang: string | null): VoiceSaidBody {
  return { seq, text: text.slice(0, SAID_MAX), lang: langOrNull(lang) };
}

/**
 * The address of one piece's audio: `seq` then `to`, in that order. The
 * language is escaped so that an odd value can never add query keys; a code
 * reads the same either way.
 */
export function voiceAudioPath(seq: number, to: string): string {
  return `${AI.voiceAudio}?seq=${seq}&to=${encodeURIComponent(to)}`;
}

// ---------------------------------------------------------------------------
// Answers, read leniently: an answer that can't be read counts as {}.

function member(body: unknown, key: string): unknown {
  return typeof body === 'object' && body !== null && !Array.isArray(body)
    ? (body as Record<string, unknown>)[key]
    : undefined;
}

/** Reads JSON text; null when it is empty or not JSON. */
export function readJsonText(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/** The translation in an answer of `/captions/translate`; "" when it has none. */
export function readTranslation(body: unknown): string {
  const text = member(body, 'text');
  return typeof text === 'string' ? text : '';
}

export interface VoiceSaidAnswer {
  accepted: boolean;
  stop: boolean;
}

/** An answer of `/voice/said`; absent or odd members count as false. */
export function readVoiceSaid(body: unknown): VoiceSaidAnswer {
  return { accepted: member(body, 'accepted') === true, stop: member(body, 'stop') === true };
}

/** The `code` of an error body (`{"error": {"code": ...}}`), or null. */
export function errorCode(body: unknown): string | null {
  const c = member(member(body, 'error'), 'code');
  return typeof c === 'string' ? c : null;
}
