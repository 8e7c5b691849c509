// The upload queue of transcript segments: one upload in flight, batches in
// the order the segments were made, failures retried with a doubling wait
// and without limit, so that an outage of the room service loses nothing.
import type { Timers } from '../../lib/timers.ts';
import type { NotesApi } from './api.ts';
import { MAX_SEGMENTS, type TranscriptSegment } from '@corvane/rooms';

export const FIRST_RETRY_MS = 1000;
export const LONGEST_RETRY_MS = 30_000;

const isOk = (status: number): boolean => status >= 200 && status <= 299;
/** Answers that say this batch will never be accepted. */
const isRefusedForGood = (status: number): boolean => status === 403 || status === 422;

const asksToStop = (body: unknown): boolean =>
  typeof body === 'object' && body !== null && (body as { stop?: unknown }).stop === true;

export interface UploadHooks {
  /** Whether the session has stopped. */
  stopped(): boolean;
  /** A 2xx answer asked for AI Notes to stop, while the session still ran. */
  serverStop(): void;
}

export class UploadQueue {
  private readonly queue: TranscriptSegment[] = [];
  private inFlight = false;
  private retryMs = FIRST_RETRY_MS;

  constructor(
    private readonly api: NotesApi,
    private readonly timers: Timers,
    private readonly hooks: UploadHooks,
  ) {}

  get size(): number {
    return this.queue.length;
  }

  push(segment: TranscriptSegment): void {
    this.queue.push(segment);
  }

  /**
   * One upload attempt; completes when its answer was handled. Returns at once
   * when another upload is in flight (that one carries on with the rest) or
   * nothing is queued.
   */
  async upload(keepalive = false): Promise<void> {
    if (this.inFlight || this.queue.length === 0) return;
    this.inFlight = true;
    const batch = this.queue.slice(0, MAX_SEGMENTS);
    let status: number | null = null;
    let body: unknown = {};
    try {
      ({ status, body } = await this.api.segments({ segments: batch }, { keepalive }));
    } catch {
      // No answer: the same as a passing failure.
    }
    if (status === null || !(isOk(status) || isRefusedForGood(status))) {
      this.inFlight = false;
      // The last upload of a stopped session may run while the page goes away: not retried.
      if (!(keepalive && this.hooks.stopped())) {
        this.timers.after(this.retryMs, () => void this.upload());
        this.retryMs = Math.min(this.retryMs * 2, LONGEST_RETRY_MS);
      }
      return;
    }
    // Only this upload takes from the head; segments made meanwhile were appended.
    this.queue.splice(0, batch.length);
    this.retryMs = FIRST_RETRY_MS;
    if (isOk(status) && asksToStop(body) && !this.hooks.stopped()) this.hooks.serverStop();
    this.inFlight = false;
    if (this.queue.length > 0) void this.upload(keepalive);
  }
}
