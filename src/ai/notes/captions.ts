// Live captions of the sentence being spoken: drafts at most every 250 ms,
// each the newest at that moment, and the final copy at once when the
// sentence ends.
import type { Timers } from '../../lib/timers.ts';
import type { SpeechToken } from '../speech/wire.ts';
import { collapse } from './transcript.ts';

/** One live subtitle update; members in the order they cross the data channel. */
export interface Caption {
  /** Everything heard in the sentence so far: finished words, then those still being recognised. */
  o: string;
  /** Only the finished words. */
  z: string;
  /** The language last detected in this session; null until one was. */
  ol: string | null;
  /** True only in the update that ends the sentence. */
  f: boolean;
  /** The sentence counter: 0 first, one more after every end of sentence. */
  u: number;
}

export const DRAFT_MS = 250;
/** Captions keep only the end of a long sentence. */
export const CAPTION_CHARS = 1000;

const normalise = (text: string): string => collapse(text).slice(-CAPTION_CHARS);

export class CaptionBuilder {
  // As received: the spaces between tokens matter until the whole text is normalised.
  private finished = '';
  private ol: string | null = null;
  private u = 0;
  private latest: Caption | null = null;
  private stopDraft: (() => void) | null = null;

  constructor(
    private readonly timers: Timers,
    private readonly emit: (caption: Caption) => void,
  ) {}

  /** Each result repeats the whole unfinished tail, so the draft is made anew from every one. */
  add(tokens: readonly SpeechToken[]): void {
    let draft = '';
    for (const token of tokens) {
      if (token.translation_status === 'translation') continue;
      if (token.language !== undefined) this.ol = token.language;
      if (token.is_final) this.finished += token.text;
      else draft += token.text;
    }
    const caption: Caption = {
      o: normalise(this.finished + draft),
      z: normalise(this.finished),
      ol: this.ol,
      f: false,
      u: this.u,
    };
    if (caption.o === '') return;
    this.latest = caption;
    if (this.stopDraft) return;
    this.stopDraft = this.timers.after(DRAFT_MS, () => {
      this.stopDraft = null;
      if (this.latest) this.emit(this.latest);
    });
  }

  /** Ends the sentence; the counter rises even when nothing was heard in it. */
  endSentence(): void {
    this.stopDraft?.();
    this.stopDraft = null;
    const last = this.latest;
    this.latest = null;
    this.finished = '';
    this.u += 1;
    if (last) this.emit({ ...last, f: true });
  }
}
