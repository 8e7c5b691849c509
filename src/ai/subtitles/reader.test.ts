import { describe, expect, it } from 'vitest';
import { draft, fakeTranslate, final, settled } from './fakes.ts';
import { LINE_MAX } from './phrases.ts';
import { ENDED_TTL_MS, SPEAKING_TTL_MS, SubtitleReader } from './reader.ts';

const T0 = 1_700_000_000_000;

function setup(lang: string | null = 'en') {
  const { calls, translate } = fakeTranslate();
  const clock = { now: T0 };
  let changes = 0;
  const reader = new SubtitleReader({
    code: 'abcdefghjkmn',
    secret: 'screen-secret',
    onChange: () => changes++,
    translate,
    now: () => clock.now,
  });
  reader.setLanguage(lang);
  return {
    reader,
    calls,
    clock,
    changes: () => changes,
    texts: () => reader.lines().map((l) => l.text),
  };
}

describe('SubtitleReader: what is translated', () => {
  it.each([
    ['read in the speaker language', 'de', 'de', 0],
    ['read in another language', 'en', 'de', 1],
    ['reading switched off', 'off', 'de', 0],
    ['no reading language', null, 'de', 0],
    ['speaker language not detected yet', 'en', null, 1],
  ])('%s: %s reading %s sends %i request(s)', async (_n, lang, ol, requests) => {
    const s = setup(lang);
    s.reader.ingest(final('Guten Morgen zusammen.', ol), 'p1', 'Ada');
    expect(s.calls).toHaveLength(requests);
    if (requests) {
      expect(s.calls[0]).toMatchObject({ text: 'Guten Morgen zusammen.', from: ol, to: lang });
      await s.calls[0]!.answer('Good morning, everyone.');
    }
    expect(s.texts()).toEqual(requests ? ['Good morning, everyone.'] : []);
  });

  it.each([
    ['short words with no mark wait', [draft('Guten Morgen')], []],
    ['a comma completes a phrase', [draft('Guten Morgen,')], ['Guten Morgen,']],
    ['each pause mark completes a phrase', [draft('Gut\u060C')], ['Gut\u060C']],
    [
      'a question mark in Arabic',
      [draft('\u0643\u064A\u0641\u061F', 'ar')],
      ['\u0643\u064A\u0641\u061F'],
    ],
    ['80 waiting characters wait', [draft('a'.repeat(80))], []],
    ['81 waiting characters go', [draft('a'.repeat(81))], ['a'.repeat(81)]],
    ['the final update sends the rest', [final('Guten Morgen')], ['Guten Morgen']],
    ['a final update with nothing left sends nothing', [draft('Ja,'), final('Ja, ')], ['Ja,']],
    [
      'waiting words go with the rest of the sentence',
      [draft('Hallo'), draft('Hallo zusammen'), draft('Hallo zusammen, wie geht es dir.')],
      ['Hallo zusammen, wie geht es dir.'],
    ],
    [
      'drafts with no new finished words cost nothing',
      [draft('Eins,', 'de', 0, 'Eins, zw'), draft('Eins,', 'de', 0, 'Eins, zwei dr')],
      ['Eins,'],
    ],
    [
      'each finished character is sent once',
      [draft('Eins,'), draft('Eins, zwei.'), final('Eins, zwei. Drei')],
      ['Eins,', 'zwei.', 'Drei'],
    ],
  ])('%s', (_n, captions, phrases) => {
    const s = setup();
    for (const c of captions) s.reader.ingest(c, 'p1', 'Ada');
    expect(s.calls.map((c) => c.text)).toEqual(phrases);
  });

  it('a speaker who turns to the reader language mid-sentence shows nothing of it', async () => {
    const s = setup();
    s.reader.ingest(draft('Guten Morgen,'), 'p1', 'Ada');
    s.reader.ingest(draft('Guten Morgen, good morning,', 'en'), 'p1', 'Ada');
    await s.calls[0]!.answer('Good morning,');
    expect(s.texts()).toEqual([]);
    s.reader.ingest(draft('Guten Morgen, good morning, wie geht es?', 'de'), 'p1', 'Ada');
    expect(s.calls.map((c) => c.text)).toEqual(['Guten Morgen,', 'wie geht es?']);
  });
});

describe('SubtitleReader: answers in spoken order', () => {
  it('holds the line until the first phrase is back, then shows both in order', async () => {
    const s = setup();
    s.reader.ingest(draft('Erstens,'), 'p1', 'Ada');
    s.reader.ingest(draft('Erstens, zweitens.'), 'p1', 'Ada');
    await s.calls[1]!.answer('second.');
    expect(s.texts()).toEqual([]);
    await s.calls[0]!.answer('First,');
    expect(s.texts()).toEqual(['First, second.']);
  });

  it.each([
    ['refused', (c: { fail(): Promise<void> }) => c.fail()],
    ['answered empty', (c: { answer(t: string): Promise<void> }) => c.answer('')],
  ])('a phrase whose translation is %s is skipped', async (_n, settle) => {
    const s = setup();
    s.reader.ingest(draft('Eins,'), 'p1', 'Ada');
    s.reader.ingest(final('Eins, zwei'), 'p1', 'Ada');
    await s.calls[1]!.answer('two');
    await settle(s.calls[0]!);
    expect(s.reader.lines()).toEqual([
      { id: 'p1', name: 'Ada', text: 'two', speaking: false, at: T0 },
    ]);
  });

  it('a port that throws at once counts as an empty answer', async () => {
    const reader = new SubtitleReader({
      code: 'abcdefghjkmn',
      secret: 's',
      onChange: () => {},
      translate: () => {
        throw new Error('broken');
      },
      now: () => T0,
    });
    reader.setLanguage('en');
    reader.ingest(final('Eins'), 'p1', 'Ada');
    await settled();
    expect(reader.lines()).toEqual([]);
  });

  it.each([
    ['a language change', (s: ReturnType<typeof setup>) => s.reader.setLanguage('tr')],
    [
      'a new sentence',
      (s: ReturnType<typeof setup>) => s.reader.ingest(draft('Neu', 'de', 1), 'p1', 'Ada'),
    ],
  ])('late answers are dropped after %s', async (_n, change) => {
    const s = setup();
    s.reader.ingest(draft('Alt,'), 'p1', 'Ada');
    change(s);
    const before = s.changes();
    await s.calls[0]!.answer('Old,');
    expect(s.texts()).toEqual([]);
    expect(s.changes()).toBe(before);
  });

  it('a language change forgets every speaker and tells the owner once; the same again does nothing', async () => {
    const s = setup();
    s.reader.ingest(final('Hallo'), 'p1', 'Ada');
    await s.calls[0]!.answer('Hello');
    const before = s.changes();
    s.reader.setLanguage('es');
    s.reader.setLanguage('es');
    expect(s.changes()).toBe(before + 1);
    expect(s.texts()).toEqual([]);
  });

  it('a new sentence replaces the speaker line', async () => {
    const s = setup();
    s.reader.ingest(final('Eins'), 'p1', 'Ada');
    await s.calls[0]!.answer('One');
    s.reader.ingest(draft('Zwei', 'de', 1), 'p1', 'Ada');
    expect(s.texts()).toEqual([]);
  });
});

describe('SubtitleReader: lines', () => {
  async function speak(s: ReturnType<typeof setup>, id: string, at: number, u = 0) {
    s.clock.now = at;
    s.reader.ingest(final('Hallo', 'de', u), id, id.toUpperCase());
    await s.calls.at(-1)!.answer(`hello ${id}`);
  }

  it('three speakers: the two heard last, the older first', async () => {
    const s = setup();
    await speak(s, 'a', T0);
    await speak(s, 'b', T0 + 2);
    await speak(s, 'c', T0 + 1);
    expect(s.reader.lines(T0 + 2).map((l) => l.id)).toEqual(['c', 'b']);
  });

  it('equal times keep the order speakers were entered; one who was forgotten comes back last', async () => {
    const s = setup();
    await speak(s, 'a', T0);
    await speak(s, 'b', T0);
    await speak(s, 'a', T0, 1);
    expect(s.reader.lines(T0).map((l) => l.id)).toEqual(['a', 'b']);
    const later = T0 + 5_000;
    await speak(s, 'b', later, 1);
    expect(s.reader.lines(T0 + ENDED_TTL_MS + 1).map((l) => l.id)).toEqual(['b']);
    await speak(s, 'a', later, 2);
    expect(s.reader.lines(later).map((l) => l.id)).toEqual(['b', 'a']);
  });

  it.each([
    ['a speaker still talking', false, SPEAKING_TTL_MS],
    ['a finished sentence', true, ENDED_TTL_MS],
  ])('%s stays %i ms after the last update', async (_n, ended, ttl) => {
    const s = setup();
    s.reader.ingest(ended ? final('Hallo.') : draft('Hallo.'), 'p1', 'Ada');
    await s.calls[0]!.answer('Hello.');
    expect(s.reader.lines(T0 + ttl)).toHaveLength(1);
    expect(s.reader.lines(T0 + ttl + 1)).toEqual([]);
    // Forgotten for good: the next sentence starts a fresh entry.
    expect(s.reader.lines(T0)).toEqual([]);
  });

  it('a draft line says so, and takes the latest name', async () => {
    const s = setup();
    s.reader.ingest(draft('Hallo,'), 'p1', 'Ada');
    s.reader.ingest(draft('Hallo, du'), 'p1', '');
    await s.calls[0]!.answer('Hello,');
    expect(s.reader.lines()).toEqual([
      { id: 'p1', name: 'p1', text: 'Hello,', speaking: true, at: T0 },
    ]);
  });

  it.each([
    ['exactly the limit', 'x'.repeat(LINE_MAX), 'x'.repeat(LINE_MAX)],
    ['one over the limit', `y${'x'.repeat(LINE_MAX)}`, `\u2026${'x'.repeat(LINE_MAX)}`],
    [
      'a cut inside a pair',
      `a\u{1F600}${'x'.repeat(LINE_MAX - 1)}`,
      `\u2026${'x'.repeat(LINE_MAX - 1)}`,
    ],
  ])('a long line: %s', async (_n, translation, shown) => {
    const s = setup();
    s.reader.ingest(final('Lang'), 'p1', 'Ada');
    await s.calls[0]!.answer(translation);
    expect(s.texts()).toEqual([shown]);
  });
});
