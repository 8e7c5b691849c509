// The "captions" data-channel message: one live subtitle update of a
// speaker's current sentence, sent by every screen that takes part and read by
// every other one. What arrives is another participant's data, so it is read
// defensively: anything odd is dropped without a word.
import type { Caption } from '../notes/captions.ts';

// The caption record is the AI Notes session's; this is its trip across the call.
export type { Caption };

export const CAPTIONS_TOPIC = 'captions';

/** Texts are kept to their last this many characters. */
export const CAPTION_TEXT_MAX = 1000;

/**
 * Payloads above this are dropped unread. Two texts of 1000 characters, each
 * escaped to six bytes a character at worst, still fit with room to spare.
 */
export const MAX_PAYLOAD_BYTES = 16 * 1024;

/** The participant a data message came from, as the conference client tells it. */
export interface Sender {
  identity: string;
  name?: string | undefined;
}

/** A caption with who said it: the identity, and the name to show. */
export interface CaptionMessage {
  id: string;
  name: string;
  caption: Caption;
}

const encoder = new TextEncoder();

/** The caption as UTF-8 JSON, members in the order o, z, ol, f, u. */
export function encodeCaption(c: Caption): Uint8Array {
  return encoder.encode(JSON.stringify({ o: c.o, z: c.z, ol: c.ol, f: c.f, u: c.u }));
}

/** Drafts may be lost on the way; the update that ends a sentence may not. */
export function isReliable(c: Caption): boolean {
  return c.f;
}

/**
 * A data payload read as a JSON object, or null: too big, not UTF-8, not
 * JSON, or not an object.
 */
export function readPayload(payload: Uint8Array): Record<string, unknown> | null {
  if (payload.byteLength > MAX_PAYLOAD_BYTES) return null;
  let value: unknown;
  try {
    value = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(payload));
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  return value as Record<string, unknown>;
}

/** The sender's identity, or null when there is no sender to speak of. */
export function senderId(sender: Sender | null | undefined): string | null {
  const id = sender?.identity;
  return typeof id === 'string' && id !== '' ? id : null;
}

/**
 * A received "captions" payload as a caption with its speaker, or null when
 * it has no sender or isn't a caption (`o` and `z` texts, `u` a number).
 */
export function parseCaptionMessage(
  payload: Uint8Array,
  sender: Sender | null | undefined,
): CaptionMessage | null {
  const id = senderId(sender);
  if (id === null) return null;
  const m = readPayload(payload);
  if (m === null) return null;
  const { o, z, u, ol, f } = m;
  if (typeof o !== 'string' || typeof z !== 'string' || typeof u !== 'number') return null;
  const name = typeof sender?.name === 'string' && sender.name !== '' ? sender.name : id;
  return {
    id,
    name,
    caption: {
      o: o.slice(-CAPTION_TEXT_MAX),
      z: z.slice(-CAPTION_TEXT_MAX),
      ol: typeof ol === 'string' ? ol : null,
      f: f === true,
      u,
    },
  };
}
