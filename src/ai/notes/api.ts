// The two room service routes of a notes session, behind a small port so the
// session can be driven by a fake. The session reads every answer itself,
// status by status; the adapter only carries it.
import { AI, encodeSegmentBatch, type SegmentBatch } from '@corvane/rooms';
import type { AiFetch } from '../../lib/api.ts';

/** An answer as it came: its status, and its body read as JSON ({} when it isn't). */
export interface NotesAnswer {
  status: number;
  body: unknown;
}

/** Each call rejects when no answer arrived. */
export interface NotesApi {
  /** POST /notes/key. */
  key(): Promise<NotesAnswer>;
  /** POST /notes/segments; with `keepalive` the request outlives the page. */
  segments(batch: SegmentBatch, options: { keepalive: boolean }): Promise<NotesAnswer>;
}

async function answerOf(response: Response): Promise<NotesAnswer> {
  let body: unknown = {};
  try {
    const text = await response.text();
    if (text.trim() !== '') body = JSON.parse(text) as unknown;
  } catch {
    // A body that broke off or isn't JSON reads as an empty object.
    body = {};
  }
  return { status: response.status, body };
}

/** The notes routes of meeting `code`, over the room service client's raw AI request. */
export function roomNotesApi(aiFetch: AiFetch, secret: string, code: string): NotesApi {
  return {
    key: async () => answerOf(await aiFetch(secret, code, AI.key, { body: {} })),
    segments: async (batch, { keepalive }) =>
      answerOf(
        await aiFetch(secret, code, AI.segments, { body: encodeSegmentBatch(batch), keepalive }),
      ),
  };
}
