import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { realTimers } from '../../lib/timers.ts';
import { FakeNotesApi } from './fakes.ts';
import type { TranscriptSegment } from '@corvane/rooms';
import { UploadQueue } from './uploads.ts';

const segment = (seq: number): TranscriptSegment => ({
  seq,
  spokenAt: 1_800_000_000_000 + seq,
  durationMs: 100,
  text: `words ${seq}`,
  language: 'en',
});

const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const flush = () => advance(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function setup(segments: number) {
  const api = new FakeNotesApi();
  const state = { stopped: false, serverStops: 0 };
  const queue = new UploadQueue(api, realTimers, {
    stopped: () => state.stopped,
    serverStop: () => (state.serverStops += 1),
  });
  for (let seq = 0; seq < segments; seq++) queue.push(segment(seq));
  return { api, queue, state };
}

describe('batches', () => {
  it('sends at most 50 at a time, one upload in flight, in the order they were made', async () => {
    const { api, queue } = setup(120);
    void queue.upload();
    void queue.upload();
    queue.push(segment(120));
    expect(api.uploads).toHaveLength(1);
    for (const _ of [1, 2, 3]) {
      api.lastUpload.answer(200);
      await flush();
    }
    expect(api.sentSeqs.map((seqs) => [seqs[0], seqs.length])).toEqual([
      [0, 50],
      [50, 50],
      [100, 21],
    ]);
    expect(queue.size).toBe(0);
  });

  it.each([403, 422])('drops a batch answered %i for good and goes on', async (status) => {
    const { api, queue } = setup(51);
    void queue.upload();
    api.lastUpload.answer(status, { error: { code: 'forbidden', message: 'No.' } });
    await flush();
    expect(api.sentSeqs).toEqual([Array.from({ length: 50 }, (_, i) => i), [50]]);
    api.lastUpload.answer(200);
    await advance(60_000);
    expect(api.uploads).toHaveLength(2);
  });
});

describe('retries', () => {
  it('500 three times then 200: retries 1 s, 2 s and 4 s apart with the same numbers', async () => {
    const { api, queue } = setup(2);
    void queue.upload();
    const sentAt: number[] = [Date.now()];
    for (const _ of [1, 2, 3]) {
      api.lastUpload.answer(500);
      const before = api.uploads.length;
      while (api.uploads.length === before) await advance(100);
      sentAt.push(Date.now());
    }
    api.lastUpload.answer(200);
    await flush();
    expect(sentAt.slice(1).map((t, i) => t - sentAt[i]!)).toEqual([1000, 2000, 4000]);
    expect(api.sentSeqs).toEqual([
      [0, 1],
      [0, 1],
      [0, 1],
      [0, 1],
    ]);
    expect(queue.size).toBe(0);
  });

  it('doubles the wait up to 30 s and keeps trying without limit, also with no answer at all', async () => {
    const { api, queue } = setup(1);
    void queue.upload();
    const waits: number[] = [];
    for (let i = 0; i < 8; i++) {
      const at = Date.now();
      if (i % 2) api.lastUpload.lose();
      else api.lastUpload.answer(503);
      const before = api.uploads.length;
      while (api.uploads.length === before) await advance(500);
      waits.push(Date.now() - at);
    }
    expect(waits).toEqual([1000, 2000, 4000, 8000, 16_000, 30_000, 30_000, 30_000]);
  });

  it('waits 1 s again after a batch went through', async () => {
    const { api, queue } = setup(1);
    void queue.upload();
    api.lastUpload.answer(500);
    await advance(1000);
    api.lastUpload.answer(500);
    await advance(2000);
    api.lastUpload.answer(200);
    await flush();
    queue.push(segment(1));
    void queue.upload();
    api.lastUpload.answer(500);
    await advance(999);
    expect(api.uploads).toHaveLength(4);
    await advance(1);
    expect(api.uploads).toHaveLength(5);
  });

  it.each([
    {
      case: 'a keep-alive upload of a stopped session',
      keepalive: true,
      stopped: true,
      retried: 0,
    },
    { case: 'a plain upload of a stopped session', keepalive: false, stopped: true, retried: 1 },
    {
      case: 'a keep-alive upload of a running session',
      keepalive: true,
      stopped: false,
      retried: 1,
    },
  ])(
    '$case is retried $retried time(s) after a failure',
    async ({ keepalive, stopped, retried }) => {
      const { api, queue, state } = setup(1);
      state.stopped = stopped;
      void queue.upload(keepalive);
      expect(api.lastUpload.keepalive).toBe(keepalive);
      api.lastUpload.answer(500);
      await advance(1000);
      expect(api.uploads).toHaveLength(1 + retried);
      // Retries are plain uploads.
      expect(api.lastUpload.keepalive).toBe(retried ? false : keepalive);
    },
  );

  it('completes the attempt it was asked for, not the retries after it', async () => {
    const { api, queue } = setup(1);
    let done = false;
    void queue.upload(true).then(() => (done = true));
    await flush();
    expect(done).toBe(false);
    api.lastUpload.answer(500);
    await flush();
    expect(done).toBe(true);
  });
});

describe('the answer’s stop', () => {
  it.each([
    { body: { stop: true }, stopped: false, serverStops: 1 },
    { body: { stop: true }, stopped: true, serverStops: 0 },
    { body: { stop: false }, stopped: false, serverStops: 0 },
    { body: {}, stopped: false, serverStops: 0 },
    { body: null, stopped: false, serverStops: 0 },
  ])(
    '$body while stopped=$stopped asks $serverStops time(s)',
    async ({ body, stopped, serverStops }) => {
      const { api, queue, state } = setup(1);
      state.stopped = stopped;
      void queue.upload();
      api.lastUpload.answer(200, body);
      await flush();
      expect(state.serverStops).toBe(serverStops);
    },
  );

  it('is not read from a refusal', async () => {
    const { api, queue, state } = setup(1);
    void queue.upload();
    api.lastUpload.answer(403, { stop: true });
    await flush();
    expect(state.serverStops).toBe(0);
  });
});
