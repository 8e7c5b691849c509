// What a session makes of the words it hears: segments, their numbers, captions.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NOW, harness, word, type HarnessOptions } from './harness.ts';
import { SequenceCounters } from './sequence.ts';

const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const flush = () => advance(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
});

async function live(o: HarnessOptions = {}) {
  const t = harness(o);
  await t.session.start();
  await flush();
  t.socket().open();
  return t;
}

describe('segments', () => {
  it('go out at the end of an utterance, dated from the first word heard', async () => {
    const t = await live();
    await advance(1000);
    t.say({ text: 'Guten', is_final: false, start_ms: 200, end_ms: 500 });
    await advance(300);
    t.say(
      word('Guten', { start_ms: 200, end_ms: 500, language: 'de' }),
      word(' Morgen', { start_ms: 600, end_ms: 1100, language: 'de' }),
      word(' team', { start_ms: 1200, end_ms: 1500, language: 'en' }),
    );
    t.end();
    expect(t.api.lastUpload.batch).toEqual({
      segments: [
        {
          seq: 0,
          spokenAt: NOW + 1000 - 300,
          durationMs: 1300,
          text: 'Guten Morgen team',
          language: 'de',
        },
      ],
    });
    expect(t.api.lastUpload.keepalive).toBe(false);
  });

  it('30 s without a pause: the timer flushes 20 to 25 s in, the rest goes into the next segment', async () => {
    const t = await live();
    const uploadedAt: number[] = [];
    for (let i = 0; i < 30; i++) {
      t.say(word(` w${i}`, { start_ms: i * 1000, end_ms: i * 1000 + 400 }));
      const before = t.api.uploads.length;
      await advance(1000);
      if (t.api.uploads.length > before) {
        // Since the first word began, 400 ms before it was recognised.
        uploadedAt.push(Date.now() - (NOW - 400));
        t.api.lastUpload.answer(200);
      }
    }
    t.end();
    const texts = t.uploadedTexts().flat();
    expect(uploadedAt).toHaveLength(1);
    expect(uploadedAt[0]).toBeGreaterThan(20_000);
    expect(uploadedAt[0]).toBeLessThanOrEqual(25_000);
    expect(texts).toHaveLength(2);
    expect(texts.join(' ')).toBe(Array.from({ length: 30 }, (_, i) => `w${i}`).join(' '));
    expect(t.api.sentSeqs).toEqual([[0], [1]]);
  });

  it.each([
    { length: 1500, uploads: 0 },
    { length: 1501, uploads: 1 },
  ])('buffered text of $length characters makes $uploads upload(s) at once', async (c) => {
    const t = await live();
    t.say(word('a'.repeat(c.length)));
    expect(t.api.uploads).toHaveLength(c.uploads);
  });

  it('leave out translation tokens; so do captions', async () => {
    const t = await live({ captions: true });
    t.say(
      word('Hello', { translation_status: 'original', language: 'en' }),
      word(' Hallo', { translation_status: 'translation', language: 'de' }),
    );
    t.end();
    expect(t.api.lastUpload.batch.segments[0]).toMatchObject({ text: 'Hello', language: 'en' });
    expect(t.captions).toEqual([{ o: 'Hello', z: 'Hello', ol: 'en', f: true, u: 0 }]);
  });

  it('an end of utterance with nothing heard sends no segment and no caption, yet counts the sentence', async () => {
    const t = await live({ captions: true });
    t.end();
    await advance(1000);
    expect(t.api.uploads).toEqual([]);
    expect(t.captions).toEqual([]);
    t.say(word('Next'));
    await advance(250);
    expect(t.captions).toEqual([{ o: 'Next', z: 'Next', ol: null, f: false, u: 1 }]);
  });

  it('wait in the queue while an upload is in flight, then go in order', async () => {
    const t = await live();
    for (const text of ['one', 'two', 'three']) {
      t.say(word(text));
      t.end();
    }
    expect(t.api.sentSeqs).toEqual([[0]]);
    t.api.lastUpload.answer(200);
    await flush();
    expect(t.api.sentSeqs).toEqual([[0], [1, 2]]);
  });
});

describe('sequence numbers', () => {
  async function utter(o: HarnessOptions, texts: string[]) {
    const t = await live(o);
    for (const text of texts) {
      t.say(word(text));
      t.end();
      t.api.lastUpload.answer(200);
      await flush();
    }
    const stopping = t.session.stop();
    t.socket().say({ tokens: [], finished: true });
    await stopping;
    return t.api.sentSeqs.flat();
  }

  it('go on across sessions of one meeting; another meeting starts at 0', async () => {
    const sequences = new SequenceCounters();
    expect(await utter({ sequences }, ['a', 'b', 'c'])).toEqual([0, 1, 2]);
    expect(await utter({ sequences }, ['d', 'e'])).toEqual([3, 4]);
    expect(await utter({ sequences, code: 'mnpqrstuvwxy' }, ['f'])).toEqual([0]);
  });

  it('are the program’s own when the session is given none', async () => {
    const code = 'zzzz22223333';
    expect(await utter({ sequences: 'program', code }, ['a'])).toEqual([0]);
    expect(await utter({ sequences: 'program', code }, ['b'])).toEqual([1]);
  });
});
