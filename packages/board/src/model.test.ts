import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { isLocked, recordLock, showPage, shownPage } from './control.ts';
import {
  clearPage,
  controlOf,
  cutText,
  erasableOf,
  fitInside,
  imagesOf,
  inkColor,
  lastPage,
  MAX_PAGES,
  MAX_POINTS,
  MAX_SRC,
  MAX_TEXT,
  MAX_TEXT_LINES,
  MAX_TEXT_SIZE,
  MAX_WIDTH,
  normalise,
  onPage,
  pageCount,
  PALETTE,
  readImage,
  readImages,
  readStroke,
  readStrokes,
  readText,
  readTexts,
  shouldKeep,
  strokesOf,
  textsOf,
  viewOf,
  type BoardTheme,
} from './model.ts';

const LOCAL = Symbol('local');

function updatesOf(doc: Y.Doc): Uint8Array[] {
  const seen: Uint8Array[] = [];
  doc.on('update', (u: Uint8Array) => seen.push(u));
  return seen;
}

const stroke = (page: unknown, tag = '') => ({
  by: tag,
  page,
  color: 'ink',
  width: 0.0025,
  points: [0.1, 0.1],
});
const text = (page: unknown, tag = '') => ({
  by: tag,
  page,
  color: 'ink',
  x: 0.1,
  y: 0.1,
  size: 0.034,
  text: 'hi',
});
const image = (page: unknown, tag = '') => ({
  by: tag,
  page,
  x: 0,
  y: 0,
  w: 0.5,
  h: 0.5,
  src: '/p.png',
  alt: '',
});

function boardWith(pages: number[]): Y.Doc {
  const doc = new Y.Doc();
  doc.transact(() => {
    pages.forEach((p, i) => {
      strokesOf(doc).push([stroke(p, `s${i}`)]);
      textsOf(doc).push([text(p, `t${i}`)]);
      imagesOf(doc).push([image(p, `i${i}`)]);
    });
  });
  return doc;
}

const tags = (doc: Y.Doc) =>
  erasableOf(doc).map((arr) => arr.toArray().map((e) => (e as { by: string }).by));

describe('clearPage', () => {
  it.each([
    { name: 'empty board', pages: [], clear: 0 },
    { name: 'nothing on that page', pages: [0, 2], clear: 1 },
  ])('writes nothing when the page is empty ($name)', ({ pages, clear }) => {
    const doc = boardWith(pages);
    const undo = new Y.UndoManager(erasableOf(doc), { trackedOrigins: new Set([LOCAL]) });
    const updates = updatesOf(doc);
    let transactions = 0;
    doc.on('afterTransaction', () => transactions++);
    clearPage(doc, clear, LOCAL);
    expect(updates).toHaveLength(0);
    expect(transactions).toBe(0);
    expect(undo.undoStack).toHaveLength(0);
  });

  it.each([
    { pages: [0, 1, 2, 1, 0, 1, 2], clear: 1, left: ['0', '2', '4', '6'] },
    { pages: [1, 1, 1], clear: 1, left: [] },
    { pages: [2, 0, 2], clear: 2, left: ['1'] },
  ])('removes exactly page $clear of $pages from every kind, in one update', (c) => {
    const doc = boardWith(c.pages);
    const updates = updatesOf(doc);
    clearPage(doc, c.clear, LOCAL);
    expect(updates).toHaveLength(1);
    expect(tags(doc)).toEqual([
      c.left.map((i) => `s${i}`),
      c.left.map((i) => `t${i}`),
      c.left.map((i) => `i${i}`),
    ]);
  });

  it('removes malformed entries on the page too, and one undo brings everything back', () => {
    const doc = boardWith([0, 1]);
    strokesOf(doc).push([{ page: 1, points: 'junk', by: 'bad' }]);
    const before = tags(doc);
    const undo = new Y.UndoManager(erasableOf(doc), { trackedOrigins: new Set([LOCAL]) });
    clearPage(doc, 1, LOCAL);
    expect(tags(doc)).toEqual([['s0'], ['t0'], ['i0']]);
    undo.undo();
    expect(tags(doc)).toEqual(before);
  });
});

describe('onPage and lastPage', () => {
  const entries = [stroke(0, 'a'), stroke(1, 'b'), stroke('1', 'c'), stroke(1.0, 'd'), null];
  it('keeps only entries on exactly that page, in order', () => {
    expect(onPage(entries, 1).map((e) => e?.by)).toEqual(['b', 'd']);
    expect(onPage(entries, 3)).toEqual([]);
  });

  it.each([
    { name: 'three empty lists', lists: [[], [], []], last: 0 },
    { name: 'first page only', lists: [[stroke(0)], [text(0)], []], last: 0 },
    { name: 'a page holding only a picture', lists: [[stroke(1)], [], [image(4)]], last: 4 },
    { name: 'a page holding only text', lists: [[], [text(2)], []], last: 2 },
    {
      name: 'entries on no page',
      lists: [[stroke(-3), stroke(9.5), stroke('7'), stroke(null)], [text(1)]],
      last: 1,
    },
    {
      name: 'pages past the cap',
      lists: [[stroke(MAX_PAGES), stroke(1e12)], [text(Number.MAX_VALUE)], [image(2)]],
      last: 2,
    },
    { name: 'the last page a board may have', lists: [[stroke(MAX_PAGES - 1)]], last: 999 },
  ])('$name gives $last', ({ lists, last }) => {
    expect(lastPage(...lists)).toBe(last);
  });

  it.each([
    { name: 'an empty board', shown: 0, pages: [], count: 1 },
    { name: 'a new empty page shown', shown: 4, pages: [1], count: 5 },
    { name: 'entries further on than the page shown', shown: 0, pages: [7], count: 8 },
    { name: 'an entry on the last page there may be', shown: 0, pages: [999], count: MAX_PAGES },
    { name: 'entries past the cap', shown: 0, pages: [MAX_PAGES, 1e9], count: 1 },
    { name: 'a shown page past the cap', shown: 1e9, pages: [2], count: 3 },
    { name: 'a shown page that is no page', shown: Number.NaN, pages: [], count: 1 },
  ])('pageCount with $name is $count', ({ shown, pages, count }) => {
    expect(
      pageCount(
        shown,
        pages.map((p) => stroke(p)),
      ),
    ).toBe(count);
  });
});

describe('inkColor', () => {
  it.each<[string, BoardTheme, string]>([
    ['#F8FAFC', 'light', '#16181d'],
    ['#f8fafc', 'dark', '#f8fafc'],
    ['#C3D2EA', 'light', '#3d4d66'],
    ['mark', 'dark', '#fbbf24'],
    ['mark', 'light', '#b45309'],
    ['good', 'light', '#15803d'],
    ['warn', 'dark', '#f87171'],
    ['ink', 'light', '#16181d'],
    ['soft', 'light', '#3d4d66'],
    ['#123456', 'light', '#123456'],
    ['rebeccapurple', 'dark', 'rebeccapurple'],
    ['RebeccaPurple', 'dark', 'RebeccaPurple'],
    ['#abcd', 'dark', '#abcd'],
    ['rgb(10 20 30 / 50%)', 'light', 'rgb(10 20 30 / 50%)'],
    ['hsla(120, 50%, 40%, 0.5)', 'dark', 'hsla(120, 50%, 40%, 0.5)'],
  ])('%s on %s is %s', (stored, theme, want) => {
    expect(inkColor(stored, theme)).toBe(want);
  });

  // Whatever another participant stored, the answer is a colour: no member
  // every object inherits, no text the canvas would have to guess about.
  it.each<[string, unknown]>([
    ['constructor', 'constructor'],
    ['__proto__', '__proto__'],
    ['toString', 'toString'],
    ['hasOwnProperty', 'hasOwnProperty'],
    ['valueOf, in capitals', 'VALUEOF'],
    ['a word that is no colour', 'INK'],
    ['a sentence', 'not a colour'],
    ['empty', ''],
    ['a hex of five digits', '#12345'],
    ['a colour with something after it', 'red; width: 9'],
    ['a nested function', 'rgb(var(--x))'],
    ['a megabyte of text', `#${'f'.repeat(1_000_000)}`],
    ['a number', 7],
    ['null', null],
    ['an object', { toString: () => 'red' }],
  ])('%s paints in the ordinary pen', (_name, stored) => {
    for (const theme of ['dark', 'light'] as const) {
      expect(inkColor(stored, theme)).toBe(PALETTE.ink[theme]);
    }
  });
});

describe('normalise', () => {
  it.each([
    { p: [50, 50], want: [0.5, 0.25] },
    { p: [-5, -100], want: [0, 0] },
    { p: [500, 900], want: [1, 1] },
    { p: [0, 20], want: [0, 0] },
    { p: [100, 140], want: [1, 1] },
  ])('$p in a 100x120 area at (0,20) is $want', ({ p, want }) => {
    const [x, y] = normalise(p[0] as number, p[1] as number, 0, 20, 100, 120);
    expect(x).toBeCloseTo(want[0] as number, 12);
    expect(y).toBeCloseTo(want[1] as number, 12);
  });
});

describe('shouldKeep', () => {
  it.each([
    { points: [], p: [0, 0], keep: true },
    { points: [0.5], p: [0.5, 0.5], keep: true },
    { points: [0, 0], p: [0.0015, 0], keep: false },
    { points: [0, 0], p: [0.0016, 0], keep: true },
    { points: [0, 0], p: [0, 0.0016], keep: true },
    { points: [0, 0], p: [0.0015, 0.0015], keep: false },
    { points: [0.9, 0.9, 0.5, 0.5], p: [0.4984, 0.5], keep: true },
    { points: [0.9, 0.9, 0.5, 0.5], p: [0.501, 0.499], keep: false },
  ])('after $points, $p is kept: $keep', ({ points, p, keep }) => {
    expect(shouldKeep(points, p[0] as number, p[1] as number)).toBe(keep);
  });

  it('adds nothing once a stroke holds the most points one may have', () => {
    const full = Array.from({ length: 2 * MAX_POINTS }, (_, i) => (i % 4 < 2 ? 0 : 0.5));
    expect(shouldKeep(full.slice(2), 0.9, 0.9)).toBe(true);
    expect(shouldKeep(full, 0.9, 0.9)).toBe(false);
  });
});

describe('fitInside', () => {
  it.each([
    {
      name: 'wide picture in a square box',
      box: { x: 0, y: 0, w: 0.5, h: 0.5 },
      pic: [200, 100],
      want: { left: 0, top: 125, width: 500, height: 250 },
    },
    {
      name: 'tall picture, scaled up, centred across',
      box: { x: 0.1, y: 0.2, w: 0.4, h: 0.4 },
      pic: [10, 40],
      want: { left: 250, top: 200, width: 100, height: 400 },
    },
    {
      name: 'nothing decoded yet',
      box: { x: 0.3, y: 0.4, w: 0.5, h: 0.5 },
      pic: [0, 100],
      want: { left: 300, top: 400, width: 0, height: 0 },
    },
    {
      name: 'negative height',
      box: { x: 0, y: 0, w: 1, h: 1 },
      pic: [10, -1],
      want: { left: 0, top: 0, width: 0, height: 0 },
    },
  ])('$name', ({ box, pic, want }) => {
    const got = fitInside(box, 1000, 1000, pic[0] as number, pic[1] as number);
    expect(got.left).toBeCloseTo(want.left, 9);
    expect(got.top).toBeCloseTo(want.top, 9);
    expect(got.width).toBeCloseTo(want.width, 9);
    expect(got.height).toBeCloseTo(want.height, 9);
  });
});

describe('view and control maps', () => {
  it.each([
    { name: 'the page already recorded', start: 2, page: 2 },
    { name: 'a negative page', start: undefined, page: -1 },
    { name: 'a fraction', start: undefined, page: 1.5 },
    { name: 'not a number', start: 0, page: Number.NaN },
    { name: 'a page past the last one a board may have', start: 0, page: MAX_PAGES },
  ])('showPage writes nothing for $name', ({ start, page }) => {
    const doc = new Y.Doc();
    if (start !== undefined) viewOf(doc).set('page', start);
    const updates = updatesOf(doc);
    showPage(doc, page, LOCAL);
    expect(updates).toHaveLength(0);
    expect(shownPage(doc)).toBe(start);
  });

  it('showPage records a new page in one update with the origin and leaves other keys', () => {
    const doc = new Y.Doc();
    viewOf(doc).set('zoom', 2);
    const origins: unknown[] = [];
    doc.on('afterTransaction', (tr: Y.Transaction) => origins.push(tr.origin));
    showPage(doc, 3, LOCAL);
    expect(origins).toEqual([LOCAL]);
    expect(shownPage(doc)).toBe(3);
    expect(viewOf(doc).get('zoom')).toBe(2);
  });

  it.each([
    { value: 3, want: 3 },
    { value: 0, want: 0 },
    { value: '3', want: undefined },
    { value: -2, want: undefined },
    { value: 2.5, want: undefined },
    { value: null, want: undefined },
    { value: MAX_PAGES - 1, want: MAX_PAGES - 1 },
    { value: MAX_PAGES, want: undefined },
    { value: 1e9, want: undefined },
    { value: Number.MAX_SAFE_INTEGER, want: undefined },
    { value: Infinity, want: undefined },
    { value: [3], want: undefined },
    { value: { page: 3 }, want: undefined },
  ])('shownPage of $value is $want', ({ value, want }) => {
    const doc = new Y.Doc();
    viewOf(doc).set('page', value);
    expect(shownPage(doc)).toBe(want);
    expect(shownPage(new Y.Doc())).toBeUndefined();
  });

  it.each([
    { value: true, locked: true },
    { value: 'true', locked: false },
    { value: 1, locked: false },
    { value: false, locked: false },
    { value: undefined, locked: false },
  ])('isLocked of $value is $locked', ({ value, locked }) => {
    const doc = new Y.Doc();
    if (value !== undefined) controlOf(doc).set('locked', value);
    expect(isLocked(doc)).toBe(locked);
  });

  it.each([
    { name: 'locks an unlocked board', start: undefined, locked: true, writes: 1 },
    { name: 'lifts a lock', start: true, locked: false, writes: 1 },
    { name: 'overwrites a stray value', start: 'true', locked: true, writes: 1 },
    { name: 'writes nothing when already locked', start: true, locked: true, writes: 0 },
    { name: 'writes nothing when already unlocked', start: false, locked: false, writes: 0 },
  ])('recordLock $name', ({ start, locked, writes }) => {
    const doc = new Y.Doc();
    if (start !== undefined) controlOf(doc).set('locked', start);
    controlOf(doc).set('note', 'kept');
    const origins: unknown[] = [];
    doc.on('afterTransaction', (tr: Y.Transaction) => origins.push(tr.origin));
    recordLock(doc, locked, 'board-server');
    expect(origins).toEqual(Array(writes).fill('board-server'));
    expect(isLocked(doc)).toBe(locked);
    expect(controlOf(doc).get('note')).toBe('kept');
  });
});

describe('readers skip malformed entries and keep the rest', () => {
  const good = { stroke: stroke(0, 'ok'), text: text(0, 'ok'), image: image(0, 'ok') };
  it.each([
    { name: 'not an object', s: 'x', t: 7, i: null },
    {
      name: 'page missing',
      s: { ...good.stroke, page: undefined },
      t: { ...good.text, page: undefined },
      i: { ...good.image, page: undefined },
    },
    { name: 'page as text', s: stroke('0'), t: text('0'), i: image('0') },
    {
      name: 'points not numbers',
      s: { ...good.stroke, points: [0.1, 'a'] },
      t: { ...good.text, text: 5 },
      i: { ...good.image, src: 5 },
    },
    {
      name: 'points not a list',
      s: { ...good.stroke, points: '0.1,0.2' },
      t: { ...good.text, x: '0' },
      i: { ...good.image, w: null },
    },
    {
      name: 'colour not text',
      s: { ...good.stroke, color: 3 },
      t: { ...good.text, color: null },
      i: { ...good.image, src: '' },
    },
    {
      name: 'non-finite numbers',
      s: { ...good.stroke, width: Infinity },
      t: { ...good.text, size: NaN },
      i: { ...good.image, h: Infinity },
    },
    { name: 'page past the cap', s: stroke(MAX_PAGES), t: text(1e9), i: image(2 ** 53) },
    { name: 'page below zero', s: stroke(-1), t: text(-1e-9), i: image(-Infinity) },
    {
      name: 'negative sizes',
      s: { ...good.stroke, width: -0.01 },
      t: { ...good.text, size: -0.03 },
      i: { ...good.image, w: -0.5 },
    },
    {
      name: 'huge sizes',
      s: { ...good.stroke, width: MAX_WIDTH * 1.01 },
      t: { ...good.text, size: MAX_TEXT_SIZE * 1.01 },
      i: { ...good.image, h: 1e300 },
    },
    {
      name: 'zero size',
      s: { ...good.stroke, points: [] },
      t: { ...good.text, size: 0 },
      i: { ...good.image, src: '/'.repeat(MAX_SRC + 1) },
    },
    {
      name: 'positions off the board',
      s: { ...good.stroke, points: [0.1, 0.1, 1e300, 0.2] },
      t: { ...good.text, x: 1.5 },
      i: { ...good.image, y: -0.1 },
    },
    {
      name: 'positions not finite',
      s: { ...good.stroke, points: [0.1, NaN] },
      t: { ...good.text, y: -Infinity },
      i: { ...good.image, x: NaN },
    },
    {
      name: 'lists that only look like lists',
      s: { ...good.stroke, points: { length: 4, 0: 0.1, 1: 0.1, 2: 0.2, 3: 0.2 } },
      t: { ...good.text, text: ['hi'] },
      i: { ...good.image, src: ['/p.png'] },
    },
    { name: 'an entry that is a list', s: [good.stroke], t: ['hi'], i: [good.image] },
  ])('$name', ({ s, t, i }) => {
    expect(readStroke(s)).toBeNull();
    expect(readText(t)).toBeNull();
    expect(readImage(i)).toBeNull();
    const doc = new Y.Doc();
    strokesOf(doc).push([s, good.stroke]);
    textsOf(doc).push([t, good.text]);
    imagesOf(doc).push([i, good.image]);
    expect(readStrokes(doc).map((e) => e.by)).toEqual(['ok']);
    expect(readTexts(doc).map((e) => e.by)).toEqual(['ok']);
    expect(readImages(doc).map((e) => e.by)).toEqual(['ok']);
  });

  it('drops an odd trailing number, defaults a missing by and alt', () => {
    expect(readStroke({ page: 0, color: 'ink', width: 0.01, points: [0.1, 0.2, 0.3] })).toEqual({
      by: '',
      page: 0,
      color: 'ink',
      width: 0.01,
      points: [0.1, 0.2],
    });
    expect(readImage({ page: 1, x: 0, y: 0, w: 1, h: 1, src: '/a.png' })?.alt).toBe('');
  });

  it('reads a stroke longer than any pen writes up to the cap', () => {
    const points = Array.from({ length: 2 * MAX_POINTS + 11 }, (_, i) => (i % 7) / 10);
    const read = readStroke({ ...good.stroke, points });
    expect(read?.points).toHaveLength(2 * MAX_POINTS);
    expect(read?.points).toEqual(points.slice(0, 2 * MAX_POINTS));
  });

  it('reads entries that are shared types as no entry at all', () => {
    const doc = new Y.Doc();
    const map = new Y.Map<unknown>();
    const list = new Y.Array<unknown>();
    strokesOf(doc).push([map, list, good.stroke]);
    map.set('page', 0);
    map.set('points', [0.1, 0.1]);
    textsOf(doc).push([new Y.Text('hi'), good.text]);
    expect(readStrokes(doc).map((e) => e.by)).toEqual(['ok']);
    expect(readTexts(doc).map((e) => e.by)).toEqual(['ok']);
    expect(lastPage(strokesOf(doc).toArray())).toBe(0);
  });
});

describe('cutText', () => {
  it.each([
    { name: 'a short text', text: 'Plan B\nnext', want: 'Plan B\nnext' },
    { name: 'exactly the longest', text: 'a'.repeat(MAX_TEXT), want: 'a'.repeat(MAX_TEXT) },
    {
      name: 'one code unit too long',
      text: 'a'.repeat(MAX_TEXT + 1),
      want: `${'a'.repeat(MAX_TEXT)}…`,
    },
    {
      name: 'a megabyte',
      text: 'ab'.repeat(500_000),
      want: `${'ab'.repeat(MAX_TEXT / 2)}…`,
    },
    {
      name: 'a pair of surrogates across the cut',
      text: `${'a'.repeat(MAX_TEXT - 1)}😀`,
      want: `${'a'.repeat(MAX_TEXT - 1)}…`,
    },
    {
      name: 'too many lines',
      text: '\n'.repeat(MAX_TEXT_LINES + 5),
      want: `${'\n'.repeat(MAX_TEXT_LINES - 1)}…`,
    },
    {
      name: 'exactly the most lines',
      text: 'x\n'.repeat(MAX_TEXT_LINES - 1) + 'x',
      want: 'x\n'.repeat(MAX_TEXT_LINES - 1) + 'x',
    },
  ])('$name', ({ text: typed, want }) => {
    expect(cutText(typed)).toBe(want);
    expect(readText({ ...text(0), text: typed })?.text).toBe(want);
  });
});
