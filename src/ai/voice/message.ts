// The "voice" data-channel message: the host screen's hello and its
// announcements of accepted pieces, read by every other screen. Received
// messages are another participant's data and are read defensively.
import { realTimers, type Timers } from '../../lib/timers.ts';
import { readPayload, senderId, type Sender } from '../subtitles/message.ts';

export const VOICE_TOPIC = 'voice';

/** How often the host screen says hello while AI Voice is on. */
export const HELLO_EVERY_MS = 15_000;

/** What the host screen sends: a piece's number (−1 in a hello), its language, the only-translation choice. */
export interface VoiceMessage {
  s: number;
  l: string | null;
  o: 0 | 1;
}

/** What a listener takes from a received message. */
export interface VoiceNote {
  /** The sender, who becomes the voice host. */
  host: string;
  /** The host's only-translation choice, when the message carried one. */
  onlyTranslation?: boolean;
  /** The host's spoken language, when the message carried one. */
  spoken?: string;
  /** An announced piece to enqueue, with the language it was spoken in. */
  piece?: { seq: number; spoken: string | null };
}

const encoder = new TextEncoder();

/** UTF-8 JSON, members in the order s, l, o; always sent reliably. */
export function encodeVoice(m: VoiceMessage): Uint8Array {
  return encoder.encode(JSON.stringify({ s: m.s, l: m.l, o: m.o }));
}

/** The hello of a host whose only-translation choice is `only`. */
export function hello(only: boolean): VoiceMessage {
  return { s: -1, l: null, o: only ? 1 : 0 };
}

/** The announcement of accepted piece `seq`, spoken in `spoken`. */
export function announcement(seq: number, spoken: string | null, only: boolean): VoiceMessage {
  return { s: seq, l: spoken, o: only ? 1 : 0 };
}

/** A received "voice" payload, or null when it has no sender or doesn't parse. */
export function parseVoiceMessage(
  payload: Uint8Array,
  sender: Sender | null | undefined,
): VoiceNote | null {
  const host = senderId(sender);
  if (host === null) return null;
  const m = readPayload(payload);
  if (m === null) return null;
  const note: VoiceNote = { host };
  if (typeof m.o === 'number') note.onlyTranslation = m.o === 1;
  if (typeof m.l === 'string') note.spoken = m.l;
  if (typeof m.s === 'number' && Number.isSafeInteger(m.s) && m.s >= 0) {
    note.piece = { seq: m.s, spoken: typeof m.l === 'string' ? m.l : null };
  }
  return note;
}

/**
 * The host screen's hellos: one at once when AI Voice comes on, one at once
 * whenever the only-translation choice changes (the period starting over), and
 * one every 15 s otherwise. `send` failures are the sender's business.
 */
export class VoiceHellos {
  #only: boolean | null = null;
  #cancel: (() => void) | null = null;

  constructor(
    private readonly send: (m: VoiceMessage) => void,
    private readonly timers: Timers = realTimers,
  ) {}

  /** The current choice while AI Voice is on here, or null when it is off. */
  set(only: boolean | null): void {
    if (only === this.#only) return;
    this.stop();
    if (only === null) return;
    this.#only = only;
    this.#say();
    this.#cancel = this.timers.every(HELLO_EVERY_MS, () => this.#say());
  }

  stop(): void {
    this.#cancel?.();
    this.#cancel = null;
    this.#only = null;
  }

  #say(): void {
    if (this.#only === null) return;
    try {
      this.send(hello(this.#only));
    } catch {
      // A hello that couldn't go out is followed by the next one.
    }
  }
}
