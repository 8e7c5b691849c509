import { readImages, readTexts } from '@corvane/board/model';
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { openDatabase } from './db.ts';
import { ensureDemoData } from './demo.ts';
import { Store } from './store.ts';
import { dayBounds } from './time.ts';

/** The local calendar day of an instant in a zone, as YYYY-MM-DD. */
const localDay = (timeZone: string, at: number) =>
  new Intl.DateTimeFormat('en-CA', {
    timeZone,
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
  }).format(at);

describe('day bounds', () => {
  it.each([
    ['Europe/Istanbul', '2026-12-16T20:59:00Z', '2026-12-15T21:00:00Z', '2026-12-16T21:00:00Z'],
    ['Europe/Istanbul', '2026-12-16T21:00:00Z', '2026-12-16T21:00:00Z', '2026-12-17T21:00:00Z'],
    ['America/Los_Angeles', '2026-12-16T07:59:00Z', '2026-12-15T08:00:00Z', '2026-12-16T08:00:00Z'],
    // The day the clocks go forward is 23 hours long, the day they go back 25.
    ['Europe/Berlin', '2026-03-29T12:00:00Z', '2026-03-28T23:00:00Z', '2026-03-29T22:00:00Z'],
    ['Europe/Berlin', '2026-10-25T12:00:00Z', '2026-10-24T22:00:00Z', '2026-10-25T23:00:00Z'],
    ['UTC', '2026-12-16T00:00:00Z', '2026-12-16T00:00:00Z', '2026-12-17T00:00:00Z'],
  ])('%s at %s: the local day runs from %s to %s', (zone, at, from, to) => {
    expect(dayBounds(zone, Date.parse(at)).map((t) => new Date(t).toISOString())).toEqual([
      new Date(from).toISOString(),
      new Date(to).toISOString(),
    ]);
  });
});

describe('demo data', () => {
  it.each([
    ['in the middle of a London day', '2026-12-16T12:00:00Z'],
    ['late evening in Istanbul', '2026-12-16T20:45:00Z'],
    ['just after midnight in Berlin', '2026-12-16T23:05:00Z'],
  ])(
    'every room lists today, %s: one live meeting, one without a start, planned ones on its own day',
    async (_name, at) => {
      const now = Date.parse(at);
      const store = new Store(openDatabase(':memory:'));
      await ensureDemoData(store, now);
      const rooms = store.rooms();
      expect(new Set(rooms.map((r) => r.timezone)).size).toBeGreaterThanOrEqual(2);
      expect(rooms.map((r) => r.locale)).toEqual(expect.arrayContaining(['en', 'tr', 'de']));
      for (const room of rooms) {
        const meetings = store.roomMeetings(room, now);
        expect(meetings.filter((m) => m.state === 'live')).toHaveLength(1);
        expect(meetings.filter((m) => m.starts_at === null)).toHaveLength(1);
        for (const m of meetings.filter((x) => x.state === 'scheduled' && x.starts_at !== null)) {
          expect(localDay(room.timezone, m.starts_at!)).toBe(localDay(room.timezone, now));
        }
      }
      const plans = store.accounts().map((a) => [a.plan, a.ai]);
      expect(plans).toEqual(expect.arrayContaining([['free', 0], expect.arrayContaining([1])]));
    },
  );

  it('on a later day planned meetings move to that day and a live meeting runs again', async () => {
    const first = Date.parse('2026-12-16T10:00:00Z');
    const later = first + 3 * 86_400_000 + 3_600_000;
    const store = new Store(openDatabase(':memory:'));
    await ensureDemoData(store, first);
    await ensureDemoData(store, later);
    for (const room of store.rooms()) {
      const meetings = store.roomMeetings(room, later);
      const live = meetings.filter((m) => m.state === 'live');
      expect(live).toHaveLength(1);
      expect(live[0]!.ends_at!).toBeGreaterThan(later);
      const planned = meetings.filter((m) => m.state === 'scheduled' && m.starts_at !== null);
      expect(planned.length).toBeGreaterThan(0);
      for (const m of planned)
        expect(localDay(room.timezone, m.starts_at!)).toBe(localDay(room.timezone, later));
    }
    // Running it again adds nothing more.
    const count = store.liveMeetings().length;
    await ensureDemoData(store, later);
    expect(store.liveMeetings()).toHaveLength(count);
  });

  it('every live demo meeting opens on a board whose every entry the screens can draw', async () => {
    const now = Date.parse('2026-12-16T10:00:00Z');
    const store = new Store(openDatabase(':memory:'));
    await ensureDemoData(store, now);
    const live = store.liveMeetings().filter((m) => m.state === 'live');
    expect(live).toHaveLength(store.rooms().length);
    for (const m of live) {
      const doc = new Y.Doc();
      Y.applyUpdate(doc, store.loadDocument(m.id)!);
      // The readers skip whatever is out of bounds, so a count that holds means nothing was lost.
      expect(readTexts(doc).map((t) => t.text)).toEqual([
        'Weekly planning',
        'New office layout\nQuarterly numbers',
      ]);
      expect(readImages(doc).map((i) => i.src)).toEqual([
        '/pictures/floor-plan.png',
        '/pictures/quarterly-chart.png',
      ]);
      doc.destroy();
    }
  });
});
