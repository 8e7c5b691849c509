// A listener's side of AI Voice: fetches each announced piece in the
// listener's language as soon as it is announced, and plays the pieces one at
// a time in the order announced.
import { VoiceGraph } from './graph.ts';
import {
  browserAudio,
  type AudioPorts,
  type PieceAudio,
  type PlainPlayerPort,
  type VoiceService,
} from './ports.ts';
import { roomVoice } from './service.ts';

/** At most this many pieces wait; a listener who fell behind skips ahead. */
export const MAX_WAITING = 6;

/** Pieces in a row without audio before the voice counts as unhealthy. */
export const UNHEALTHY_AFTER = 2;

interface Waiting {
  seq: number;
  audio: Promise<ArrayBuffer | null>;
}

export interface VoicePlayerOptions {
  code: string;
  secret: string;
  /** The account's AI Voice allowance is used up. */
  onLimit?: () => void;
  /** False once pieces stopped coming with audio, true when one does again. */
  onHealth?: (healthy: boolean) => void;
  /** By default the meeting's AI routes. */
  service?: VoiceService;
  /** By default the page's audio. */
  audio?: AudioPorts;
}

export class VoicePlayer {
  readonly #service: VoiceService;
  readonly #audio: AudioPorts;
  readonly #onLimit: (() => void) | undefined;
  readonly #onHealth: ((healthy: boolean) => void) | undefined;
  #lang: string | null = null;
  #queue: Waiting[] = [];
  #looping = false;
  #failures = 0;
  // undefined until the first piece, then the graph or null when there is none.
  #graph: VoiceGraph | null | undefined = undefined;
  #plain: PlainPlayerPort | null = null;
  // Raised at every halt: a piece taken before one is never played after it.
  #halts = 0;
  #stopped = false;

  constructor(options: VoicePlayerOptions) {
    this.#service = options.service ?? roomVoice(options.code, options.secret);
    this.#audio = options.audio ?? browserAudio;
    this.#onLimit = options.onLimit;
    this.#onHealth = options.onHealth;
  }

  /** The language this listener hears; null stops the voice and empties the queue. */
  setLanguage(lang: string | null): void {
    const next = lang === '' ? null : lang;
    if (this.#stopped || next === this.#lang) return;
    this.#lang = next;
    this.#service.listen(next);
    this.#queue = [];
    this.#halt();
  }

  /** The host finished piece `seq`, spoken in `spoken` (or an unknown language). */
  enqueue(seq: number, spoken: string | null): void {
    const lang = this.#lang;
    // With nothing to translate the listener hears the host as is.
    if (this.#stopped || lang === null || spoken === lang) return;
    this.#queue.push({ seq, audio: this.#fetch(seq, lang) });
    while (this.#queue.length > MAX_WAITING) this.#queue.shift();
    if (!this.#looping) void this.#loop();
  }

  /** Ends everything and lets go of the audio output. */
  stop(): void {
    if (this.#stopped) return;
    this.#stopped = true;
    this.#queue = [];
    this.#halt();
    this.#plain = null;
    this.#graph?.close();
    this.#graph = undefined;
  }

  async #fetch(seq: number, lang: string): Promise<ArrayBuffer | null> {
    let audio: PieceAudio;
    try {
      audio = await this.#service.audio(seq, lang);
    } catch {
      return null;
    }
    if (audio === 'limit') {
      if (!this.#stopped) this.#onLimit?.();
      return null;
    }
    return audio;
  }

  async #loop(): Promise<void> {
    this.#looping = true;
    try {
      for (let piece = this.#queue.shift(); piece; piece = this.#queue.shift()) {
        const halts = this.#halts;
        const bytes = await piece.audio;
        if (this.#stopped) return;
        if (halts !== this.#halts) continue;
        if (bytes === null) {
          this.#failures++;
          if (this.#failures === UNHEALTHY_AFTER) this.#onHealth?.(false);
          continue;
        }
        if (this.#failures >= UNHEALTHY_AFTER) this.#onHealth?.(true);
        this.#failures = 0;
        if (this.#lang === null) continue;
        await this.#play(bytes, halts);
      }
    } finally {
      this.#looping = false;
    }
  }

  async #play(bytes: ArrayBuffer, halts: number): Promise<void> {
    if (this.#graph === undefined) this.#graph = VoiceGraph.make(this.#audio);
    if (this.#graph !== null && (await this.#graph.play(bytes))) return;
    // A halt while the graph tried means the piece is over, not that it failed.
    if (this.#stopped || halts !== this.#halts) return;
    try {
      this.#plain ??= this.#audio.plain();
      await this.#plain.play(bytes);
    } catch {
      // A piece that plays neither way is skipped.
    }
  }

  #halt(): void {
    this.#halts++;
    this.#graph?.halt();
    this.#plain?.pause();
  }
}
