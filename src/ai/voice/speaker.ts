// The host's side of AI Voice: cuts the host's finished words into pieces and
// posts each one; a piece the service accepts is handed back to be announced.
import type { Caption } from '../subtitles/message.ts';
import { findCut } from './cutting.ts';
import type { VoiceService } from './ports.ts';
import { roomVoice } from './service.ts';

/**
 * The number before a speaker's first piece: whole seconds since the epoch,
 * modulo 1000000, times ten. A speaker made later in the call thus numbers its
 * pieces above the earlier ones', as long as they posted under ten a second.
 */
export function firstSeq(nowMs: number): number {
  return (Math.floor(nowMs / 1000) % 1_000_000) * 10;
}

export interface VoiceSpeakerOptions {
  code: string;
  secret: string;
  /** A piece the service accepted: its number and the language it was spoken in. */
  onSaid: (seq: number, spoken: string | null) => void;
  /** The service asked for AI Voice to stop. */
  onStop?: () => void;
  /** By default the meeting's AI routes. */
  service?: VoiceService;
  /** By default the wall clock. */
  now?: () => number;
}

export class VoiceSpeaker {
  readonly #onSaid: VoiceSpeakerOptions['onSaid'];
  readonly #onStop: (() => void) | undefined;
  readonly #service: VoiceService;
  #u = -1;
  #sent = 0;
  #seq: number;

  constructor(options: VoiceSpeakerOptions) {
    this.#onSaid = options.onSaid;
    this.#onStop = options.onStop;
    this.#service = options.service ?? roomVoice(options.code, options.secret);
    this.#seq = firstSeq((options.now ?? Date.now)());
  }

  /** Each caption of the host screen, drafts and final updates alike. */
  feed(caption: Caption): void {
    if (caption.u !== this.#u) {
      this.#u = caption.u;
      this.#sent = 0;
    }
    const rest = caption.z.slice(this.#sent);
    if (rest.trim() === '') return;
    const cut = findCut(rest, caption.f);
    if (cut === null) return;
    const piece = rest.slice(0, cut).trim();
    this.#sent += cut;
    // A lone mark left at the end of a sentence isn't worth a voice.
    if (piece.length < 2) return;
    this.#post(piece, caption.ol);
  }

  #post(text: string, spoken: string | null): void {
    const seq = ++this.#seq;
    let answer: Promise<{ accepted: boolean; stop: boolean }>;
    try {
      answer = this.#service.said(seq, text, spoken);
    } catch {
      return;
    }
    answer.then(
      ({ accepted, stop }) => {
        if (accepted) this.#onSaid(seq, spoken);
        if (stop) this.#onStop?.();
      },
      // A piece whose post failed is never announced.
      () => {},
    );
  }
}
