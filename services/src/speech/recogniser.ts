// What the speech service asks of a recogniser, and the one way of making a
// word into a token that both recognisers share.
import type { StreamConfig, Token } from './protocol.ts';

/** The decoded audio every recogniser reads: 16 kHz, mono, signed 16-bit little-endian. */
export const SAMPLE_RATE = 16_000;
export const BYTES_PER_MS = (SAMPLE_RATE * 2) / 1000;

/** Where a recogniser sends what it heard. */
export interface RecogniserOutput {
  /** One result: newly final tokens, then the whole unfinished tail. */
  tokens(tokens: Token[]): void;
  /** The recogniser broke down; the stream ends with a server error. */
  fail(message: string): void;
}

/** One stream's recognition. Calls come one at a time, in the stream's order. */
export interface RecognitionStream {
  /** More decoded audio; resolves when the recogniser can take the next piece. */
  audio(pcm: Buffer): Promise<void>;
  /** Settle everything heard so far and answer with "<fin>". */
  finalize(): void;
  /** No more audio: send the last results, then resolve. */
  end(): Promise<void>;
  /** Stop at once; nothing more is sent. */
  close(): void;
}

export interface Recogniser {
  /** For the log: which recogniser serves the streams. */
  readonly name: string;
  open(config: StreamConfig, output: RecogniserOutput): RecognitionStream;
}

export interface Word {
  text: string;
  startMs: number;
  endMs: number;
}

/**
 * Turns a word into a token: tokens carry their own spaces, so every word but
 * the stream's first starts with one; the language only when asked to identify it.
 */
export function wordToken(
  word: Word,
  opts: { first: boolean; final: boolean; language: string; config: StreamConfig },
  status: 'none' | 'original' = 'none',
): Token {
  const token: Token = {
    text: opts.first ? word.text : ` ${word.text}`,
    start_ms: Math.round(word.startMs),
    end_ms: Math.round(word.endMs),
    is_final: opts.final,
    translation_status: status,
  };
  if (opts.config.languageIdentification) token.language = opts.language;
  return token;
}
