// A recogniser for tests: it "hears" the words of a given text, one word for
// every stretch of sound it receives, so results follow the audio actually sent
// and not the clock.
import { END_TOKEN, FIN_TOKEN, type StreamConfig, type Token } from './protocol.ts';
import {
  BYTES_PER_MS,
  wordToken,
  type RecognitionStream,
  type Recogniser,
  type RecogniserOutput,
  type Word,
} from './recogniser.ts';

export interface ScriptOptions {
  /** The words to hear, in order, starting over after the last. */
  text: string;
  /** The language reported for every word; "en" unless set. */
  language?: string;
  /** Sound needed for one word, in ms; 300 unless set. */
  wordMs?: number;
  /** Words kept unfinished (sent again with every result) until more are heard; 2 unless set. */
  tailWords?: number;
  /** Adds a "translation" token into this language after every final word. */
  translateTo?: string;
  /** Root mean square of a 10 ms frame below which it counts as silence; 300 unless set. */
  silenceLevel?: number;
}

const FRAME_MS = 10;
const FRAME_BYTES = FRAME_MS * BYTES_PER_MS;
// A sound this much shorter than a word, cut off by silence, is not a word.
const FORGET_PARTIAL_MS = 200;

const marker = (text: string): Token => ({ text, is_final: true });

function rms(frame: Buffer): number {
  let sum = 0;
  for (let i = 0; i + 1 < frame.length; i += 2) {
    const sample = frame.readInt16LE(i);
    sum += sample * sample;
  }
  return Math.sqrt(sum / (frame.length / 2));
}

export class ScriptedRecogniser implements Recogniser {
  readonly name = 'scripted';
  private readonly words: string[];

  constructor(private readonly options: ScriptOptions) {
    this.words = options.text.split(/\s+/).filter((word) => word !== '');
    if (this.words.length === 0) throw new Error('The script needs at least one word.');
  }

  open(config: StreamConfig, output: RecogniserOutput): RecognitionStream {
    return new ScriptedStream(this.words, this.options, config, output);
  }
}

class ScriptedStream implements RecognitionStream {
  private readonly wordMs: number;
  private readonly tailWords: number;
  private readonly level: number;
  private readonly language: string;
  private readonly translateTo: string | undefined;
  private carry = Buffer.alloc(0);
  private posMs = 0;
  private speechMs = 0;
  private wordStartMs = 0;
  private silenceMs = 0;
  private next = 0;
  private tail: Word[] = [];
  private heardSinceEnd = false;
  private sentFirst = false;
  private closed = false;

  constructor(
    private readonly words: string[],
    options: ScriptOptions,
    private readonly config: StreamConfig,
    private readonly output: RecogniserOutput,
  ) {
    this.wordMs = options.wordMs ?? 300;
    this.tailWords = options.tailWords ?? 2;
    this.level = options.silenceLevel ?? 300;
    this.language = options.language ?? 'en';
    this.translateTo = options.translateTo;
  }

  async audio(pcm: Buffer): Promise<void> {
    if (this.closed) return;
    const bytes = this.carry.length > 0 ? Buffer.concat([this.carry, pcm]) : pcm;
    const out: Token[] = [];
    let changed = false;
    let at = 0;
    for (; at + FRAME_BYTES <= bytes.length; at += FRAME_BYTES) {
      this.posMs += FRAME_MS;
      if (rms(bytes.subarray(at, at + FRAME_BYTES)) >= this.level) {
        changed = this.sound(out) || changed;
      } else {
        changed = this.silence(out) || changed;
      }
    }
    this.carry = Buffer.from(bytes.subarray(at));
    if (changed) this.send(out);
  }

  finalize(): void {
    if (this.closed) return;
    this.send([...this.settle(this.tail.length), marker(FIN_TOKEN)]);
  }

  async end(): Promise<void> {
    if (this.closed) return;
    const last = this.settle(this.tail.length);
    if (last.length > 0) this.send(last);
    this.closed = true;
  }

  close(): void {
    this.closed = true;
  }

  private sound(out: Token[]): boolean {
    if (this.speechMs === 0) this.wordStartMs = this.posMs - FRAME_MS;
    this.silenceMs = 0;
    this.speechMs += FRAME_MS;
    if (this.speechMs < this.wordMs) return false;
    const text = this.words[this.next % this.words.length]!;
    this.next += 1;
    this.tail.push({ text, startMs: this.wordStartMs, endMs: this.posMs });
    this.speechMs = 0;
    this.heardSinceEnd = true;
    out.push(...this.settle(this.tail.length - this.tailWords));
    return true;
  }

  private silence(out: Token[]): boolean {
    this.silenceMs += FRAME_MS;
    if (this.silenceMs >= FORGET_PARTIAL_MS) this.speechMs = 0;
    const { endpointDetection, endpointDelayMs } = this.config;
    if (!endpointDetection || !this.heardSinceEnd || this.silenceMs < endpointDelayMs) {
      return false;
    }
    this.heardSinceEnd = false;
    out.push(...this.settle(this.tail.length), marker(END_TOKEN));
    return true;
  }

  /** Makes the oldest `count` unfinished words final, each with its translation when asked. */
  private settle(count: number): Token[] {
    if (count <= 0) return [];
    const settled: Token[] = [];
    for (const word of this.tail.splice(0, count)) {
      settled.push(this.token(word, true, !this.sentFirst));
      this.sentFirst = true;
      if (this.translateTo !== undefined) {
        settled.push({
          text: ` ${word.text.toUpperCase()}`,
          is_final: true,
          language: this.translateTo,
          translation_status: 'translation',
        });
      }
    }
    return settled;
  }

  private token(word: Word, final: boolean, first: boolean): Token {
    const status = this.translateTo === undefined ? 'none' : 'original';
    return wordToken(word, { first, final, language: this.language, config: this.config }, status);
  }

  private send(settled: Token[]): void {
    // The tail's first word is the stream's first only while nothing was settled yet.
    const tail = this.tail.map((word, i) => this.token(word, false, i === 0 && !this.sentFirst));
    this.output.tokens([...settled, ...tail]);
  }
}
