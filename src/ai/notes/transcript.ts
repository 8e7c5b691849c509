// The transcript buffer: finished words gathered until the session flushes
// them into one segment. Pure, with the clock passed in.
import type { SpeechToken } from '../speech/wire.ts';
import {
  LANG_CODE,
  MAX_SEGMENT_MS,
  MAX_SEGMENT_TEXT,
  type TranscriptSegment,
} from '@corvane/rooms';

/** Buffered text longer than this is flushed at once. */
export const FLUSH_CHARS = 1500;
/** A buffer whose first word is older than this is flushed by the timer. */
export const FLUSH_AGE_MS = 20_000;

/** White space runs collapsed to one space, then trimmed. */
export const collapse = (text: string): string => text.replace(/\s+/g, ' ').trim();

const isTranslation = (token: SpeechToken): boolean => token.translation_status === 'translation';

/** What a flush takes out of the buffer, before it gets its number. */
export type SegmentDraft = Omit<TranscriptSegment, 'seq'>;

export class TranscriptBuffer {
  private text = '';
  private firstAt: number | null = null;
  private startMs: number | null = null;
  private endMs = 0;
  // Insertion order is the order languages were first heard, which breaks ties.
  private languages = new Map<string, number>();

  get length(): number {
    return this.text.length;
  }

  /** True when the buffer holds text whose first word was heard more than `FLUSH_AGE_MS` ago. */
  isOld(now: number): boolean {
    return this.text !== '' && this.firstAt !== null && now - this.firstAt > FLUSH_AGE_MS;
  }

  /** Takes in one result's tokens; translations are left out, the transcript keeps what was said. */
  add(tokens: readonly SpeechToken[], now: number): void {
    for (const token of tokens) {
      if (isTranslation(token)) continue;
      if (this.firstAt === null) {
        // Unfinished words count: a segment begins when its first word was heard.
        const heard = Math.max(0, (token.end_ms ?? 0) - (token.start_ms ?? 0));
        this.firstAt = now - heard;
      }
      if (!token.is_final) continue;
      // Tokens carry their own spaces.
      this.text += token.text;
      if (token.start_ms !== undefined && this.startMs === null) this.startMs = token.start_ms;
      if (token.end_ms !== undefined) this.endMs = token.end_ms;
      if (token.language !== undefined) {
        const count = this.languages.get(token.language) ?? 0;
        this.languages.set(token.language, count + token.text.length);
      }
    }
  }

  /** Empties the buffer; a draft segment unless nothing but white space was in it. */
  take(now: number): SegmentDraft | null {
    const { text, firstAt, startMs, endMs, languages } = this;
    this.clear();
    const words = collapse(text);
    if (words === '') return null;
    const language = mostHeard(languages);
    const duration = startMs === null ? 0 : endMs - startMs;
    return {
      spokenAt: Math.round(firstAt ?? now),
      durationMs: Math.round(Math.min(MAX_SEGMENT_MS, Math.max(0, duration))),
      text: words.slice(0, MAX_SEGMENT_TEXT),
      language: language !== null && LANG_CODE.test(language) ? language : null,
    };
  }

  clear(): void {
    this.text = '';
    this.firstAt = null;
    this.startMs = null;
    this.endMs = 0;
    this.languages = new Map();
  }
}

/** The language with the largest count; the first heard among equals. */
function mostHeard(counts: ReadonlyMap<string, number>): string | null {
  let best: string | null = null;
  let bestCount = -1;
  for (const [language, count] of counts) {
    if (count > bestCount) {
      best = language;
      bestCount = count;
    }
  }
  return best;
}
