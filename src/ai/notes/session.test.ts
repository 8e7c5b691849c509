import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { piece } from '../speech/fakes.ts';
import type { NotesAnswer } from './api.ts';
import { fakeRecorders, keyResponse } from './fakes.ts';
import { NOW, harness, word, type HarnessOptions } from './harness.ts';
import { TrackSource } from './trackSource.ts';

const FINALIZE = '{"type":"finalize"}';
const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const flush = () => advance(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
});

/** A session whose first stream is open. */
async function live(o: HarnessOptions = {}) {
  const t = harness(o);
  await t.session.start();
  await flush();
  t.socket().open();
  return t;
}

const config = (t: ReturnType<typeof harness>) => JSON.parse(t.socket().texts[0]!) as object;

describe('starting', () => {
  it('reports connecting, sets the stream up from the first key, and goes live when it opens', async () => {
    const t = harness();
    const started = t.session.start();
    expect(t.statuses).toEqual(['connecting']);
    await started;
    await flush();
    expect(t.socket().protocols).toEqual(['soniox-api-key', 'temp-key-1']);
    t.socket().open();
    expect(config(t)).toEqual({
      model: 'stt-rt-v3',
      audio_format: 'auto',
      language_hints: ['en', 'de'],
      enable_language_identification: true,
      enable_endpoint_detection: true,
    });
    expect(t.statuses).toEqual(['connecting', 'live']);
  });

  it.each([
    { features: undefined, delay: undefined, uploads: 1, captions: 1 },
    { features: { notes: false, captions: true }, delay: 1000, uploads: 0, captions: 1 },
    {
      features: { notes: false, captions: true, voice: true },
      delay: 700,
      uploads: 0,
      captions: 1,
    },
  ])(
    'features $features: delay $delay, $uploads upload(s)',
    async ({ features, delay, uploads, captions }) => {
      const t = await live({ features, captions: true });
      expect(config(t)).toMatchObject(delay === undefined ? {} : { max_endpoint_delay_ms: delay });
      if (delay === undefined) expect(config(t)).not.toHaveProperty('max_endpoint_delay_ms');
      t.say(word('Hello'));
      t.end();
      await flush();
      expect(t.api.uploads).toHaveLength(uploads);
      expect(t.captions.filter((c) => c.f)).toHaveLength(captions);
    },
  );

  it.each([
    {
      answer: {
        status: 403,
        body: { error: { code: 'plan_limit', message: 'Not on your plan.' } },
      },
      message: 'Not on your plan.',
    },
    { answer: { status: 500, body: {} }, message: "AI Notes couldn't start (500)" },
    { answer: null, message: "AI Notes couldn't start (no answer from Corvane)." },
    {
      answer: { status: 200, body: { model: 'x' } },
      message: /^AI Notes couldn't start: the speech key was malformed/,
    },
  ])('fails without a first key: $message', async ({ answer, message }) => {
    const t = harness();
    t.api.keyAnswer = async () => {
      if (!answer) throw new TypeError('Failed to fetch');
      return answer;
    };
    await expect(t.session.start()).rejects.toThrow(message);
    await advance(60_000);
    expect(t.sockets.made).toEqual([]);
    expect(t.statuses).toEqual(['connecting']);
  });

  it.each([
    { when: 'while the key is on its way', keyCalls: 1, statuses: ['connecting', 'stopped'] },
    { when: 'before start', keyCalls: 0, statuses: ['stopped'] },
  ])('opens nothing when stopped $when', async ({ when, keyCalls, statuses }) => {
    const t = harness();
    let answer!: (a: NotesAnswer) => void;
    t.api.keyAnswer = () => new Promise((resolve) => (answer = resolve));
    if (when === 'before start') await t.session.stop();
    const started = t.session.start();
    await t.session.stop();
    answer?.({ status: 200, body: keyResponse(1) });
    await started;
    await advance(60_000);
    expect(t.api.keyCalls).toBe(keyCalls);
    expect(t.sockets.made).toEqual([]);
    expect(t.source.calls).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
    expect(t.statuses).toEqual(statuses);
  });

  it('reports the exact message when the platform has no recorder', async () => {
    const recorders = fakeRecorders({ available: false });
    const t = harness({ source: (track) => new TrackSource(track, recorders.platform) });
    await t.session.start();
    expect(t.statuses).toEqual([
      'connecting',
      "error: This browser can't record audio for AI Notes.",
    ]);
  });
  it('asks for a fresh key at every reconnection but keeps the first key’s settings', async () => {
    const t = await live({ features: { notes: true, captions: true } });
    t.api.keyAnswer = async (n) => ({
      status: 200,
      body: { ...keyResponse(n, { notes: false, captions: true, voice: true }), model: 'other' },
    });
    t.socket().say({ error_code: 500, error_message: 'Internal error' });
    await advance(1000);
    t.socket().open();
    expect(t.socket().protocols[1]).toBe('temp-key-2');
    expect(config(t)).toMatchObject({ model: 'stt-rt-v3', max_endpoint_delay_ms: 1000 });
    t.say(word('still uploaded'));
    t.end();
    expect(t.uploadedTexts()).toEqual([['still uploaded']]);
    expect(t.statuses).toEqual(['connecting', 'live', 'connecting', 'live', 'live']);
  });
});

describe('muting', () => {
  it.each([
    { when: 'before start', at: 0 },
    { when: 'while the key is on its way', at: 1 },
    { when: 'while the socket opens', at: 2 },
  ])('$when: paused at once, never live, the stream opens paused', async ({ at }) => {
    const t = harness();
    if (at === 0) t.session.pause();
    const started = t.session.start();
    if (at === 1) t.session.pause();
    await started;
    await flush();
    if (at === 2) t.session.pause();
    expect(t.statuses).toContain('paused');
    // The recorder is paused before the stream opens, so no muted audio is held for it.
    expect(t.source.calls).toEqual(['start', 'pause']);
    t.socket().open();
    t.source.emit(piece(1));
    expect(t.statuses).not.toContain('live');
    expect(t.statuses.at(-1)).toBe('paused');
    expect(t.socket().texts.slice(1)).toEqual([FINALIZE]);
    expect(t.socket().audio).toEqual([]);
    t.session.resume();
    expect(t.statuses.at(-1)).toBe('live');
    expect(t.socket().audio).toEqual([1]);
  });

  it('a reconnection while muted reports connecting, then paused, never live', async () => {
    const t = await live();
    t.session.pause();
    t.statuses.length = 0;
    t.socket().say({ error_code: 503, error_message: 'Service unavailable' });
    expect(t.statuses).toEqual(['connecting']);
    await advance(1000);
    expect(t.socket().protocols[1]).toBe('temp-key-2');
    t.socket().open();
    expect(t.statuses).not.toContain('live');
    expect(t.statuses.at(-1)).toBe('paused');
    expect(t.socket().texts.slice(1)).toEqual([FINALIZE]);
  });

  it('flushes at a pause and ignores a repeated pause or resume', async () => {
    const t = await live();
    t.say(word('before the mute'));
    t.session.pause();
    t.session.pause();
    t.session.resume();
    t.session.resume();
    expect(t.uploadedTexts()).toEqual([['before the mute']]);
    expect(t.statuses).toEqual(['connecting', 'live', 'paused', 'live']);
  });
});

describe('failures of the stream', () => {
  it('reports a refused key at a reconnection as the error', async () => {
    const t = await live();
    t.api.keyAnswer = async () => ({
      status: 401,
      body: { error: { code: 'x', message: 'Key refused.' } },
    });
    t.socket().drop();
    await advance(1000);
    expect(t.statuses.slice(-2)).toEqual(['connecting', 'error: Key refused.']);
  });

  it('reports a final code as the error, and nothing after stop', async () => {
    const t = await live();
    t.socket().say({ error_code: 402, error_message: 'Out of credit.' });
    expect(t.statuses.at(-1)).toBe('error: Out of credit.');

    const u = await live();
    const stopped = u.session.stop();
    u.socket().say({ error_code: 401, error_message: 'Gone.' });
    await stopped;
    expect(u.statuses).toEqual(['connecting', 'live', 'stopped']);
  });
});

describe('stopping', () => {
  it('waits for the last results and hands them to a keep-alive upload', async () => {
    const t = await live({ captions: true });
    t.say(word('last'), { text: ' wor', is_final: false });
    let done = false;
    void t.session.stop().then(() => (done = true));
    expect(t.socket().texts.at(-1)).toBe('');
    t.say(word(' words'));
    t.socket().say({ tokens: [], finished: true });
    await flush();
    expect(t.api.lastUpload.keepalive).toBe(true);
    expect(t.uploadedTexts()).toEqual([['last words']]);
    expect(t.captions.at(-1)).toMatchObject({ o: 'last words', f: true, u: 0 });
    expect(done).toBe(false);
    t.api.lastUpload.answer(200);
    await flush();
    expect(done).toBe(true);
    expect(t.statuses.at(-1)).toBe('stopped');
  });

  it('gives the service at most 3 s, then closes the stream and drops what comes later', async () => {
    const t = await live();
    t.say(word('in time'));
    void t.session.stop();
    await advance(2999);
    expect(t.api.uploads).toEqual([]);
    await advance(1);
    expect(t.socket().closed).toBe(true);
    expect(t.uploadedTexts()).toEqual([['in time']]);
  });

  it('does not retry its keep-alive upload, and a second stop returns at once', async () => {
    const t = await live();
    t.say(word('bye'));
    const stopping = t.session.stop();
    t.socket().say({ tokens: [], finished: true });
    await flush();
    t.api.lastUpload.answer(500);
    await stopping;
    await t.session.stop();
    await advance(120_000);
    expect(t.api.uploads).toHaveLength(1);
    expect(t.statuses.filter((s) => s === 'stopped')).toHaveLength(1);
  });

  it('stops itself and tells its owner when an upload is answered with stop', async () => {
    const t = await live();
    t.say(word('one'));
    t.end();
    t.api.lastUpload.answer(200, { stop: true });
    await flush();
    expect(t.serverStops).toHaveLength(1);
    expect(t.socket().texts.at(-1)).toBe('');
    t.socket().say({ tokens: [], finished: true });
    await flush();
    expect(t.statuses.at(-1)).toBe('stopped');
  });
});
