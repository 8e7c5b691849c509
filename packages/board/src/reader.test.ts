import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import {
  clearPage,
  erasableOf,
  imagesOf,
  lastPage,
  onPage,
  readImages,
  readStrokes,
  readTexts,
  strokesOf,
  textsOf,
  type Stroke,
} from './model.ts';
import { BoardReader, readerOf } from './reader.ts';

const stroke = (page: number, x: number, by = 's'): Stroke => ({
  by,
  page,
  color: 'ink',
  width: 0.002,
  points: [x, 0.5],
});
const text = (page: number) => ({ by: 't', page, color: 'ink', x: 0, y: 0, size: 0.03, text: 'x' });
const image = (page: number, src: string) => ({
  by: 'i',
  page,
  x: 0,
  y: 0,
  w: 0.1,
  h: 0.1,
  src,
  alt: '',
});

/** What reading the whole document again gives for one page. */
const whole = (doc: Y.Doc, page: number) => ({
  strokes: onPage(readStrokes(doc), page),
  texts: onPage(readTexts(doc), page),
  images: onPage(readImages(doc), page),
});

function counting(reader: BoardReader) {
  let calls = 0;
  reader.subscribe(() => calls++);
  return () => calls;
}

describe('BoardReader', () => {
  it('keeps a page and its entries the same objects while other pages change', () => {
    const doc = new Y.Doc();
    strokesOf(doc).push([stroke(0, 0.1), stroke(1, 0.2)]);
    textsOf(doc).push([text(0)]);
    const reader = new BoardReader(doc);
    const page0 = reader.page(0);
    strokesOf(doc).push([stroke(1, 0.3)]);
    textsOf(doc).push([text(2)]);
    expect(reader.page(0)).toBe(page0);
    expect(reader.page(1).strokes).toHaveLength(2);
    expect(reader.lastPage()).toBe(2);
  });

  it('an appended stroke grows its page and keeps the entries before it', () => {
    const doc = new Y.Doc();
    strokesOf(doc).push([stroke(0, 0.1), stroke(0, 0.2)]);
    const reader = new BoardReader(doc);
    const before = reader.page(0);
    strokesOf(doc).push([stroke(0, 0.3)]);
    const after = reader.page(0);
    expect(after.strokes.slice(0, 2)).toEqual(before.strokes);
    after.strokes.slice(0, 2).forEach((s, i) => expect(s).toBe(before.strokes[i]));
    expect(after.texts).toBe(before.texts);
    expect(after).toEqual(whole(doc, 0));
  });

  it('tells its listeners once per transaction, a clear of three kinds included', () => {
    const doc = new Y.Doc();
    strokesOf(doc).push([stroke(0, 0.1)]);
    textsOf(doc).push([text(0)]);
    imagesOf(doc).push([image(0, '/a')]);
    const reader = new BoardReader(doc);
    const calls = counting(reader);
    clearPage(doc, 0);
    expect(calls()).toBe(1);
    expect(reader.page(0)).toEqual({ strokes: [], texts: [], images: [] });
    expect(reader.srcs()).toEqual([]);
    doc.getMap('other').set('k', 1);
    expect(calls()).toBe(1);
  });

  it('follows removals, undo and strokes merged in between from another screen', () => {
    const doc = new Y.Doc();
    const other = new Y.Doc();
    const undo = new Y.UndoManager(erasableOf(doc), { captureTimeout: 0 });
    const reader = readerOf(doc);
    expect(readerOf(doc)).toBe(reader);
    for (let i = 0; i < 4; i++) strokesOf(doc).push([stroke(0, i / 10, 'me')]);
    Y.applyUpdate(other, Y.encodeStateAsUpdate(doc));
    // Both add at once; the merge puts one of them in between.
    strokesOf(other).insert(2, [stroke(0, 0.9, 'them')]);
    strokesOf(doc).delete(1, 1);
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(other));
    expect(reader.page(0)).toEqual(whole(doc, 0));
    expect(reader.page(0).strokes.map((s) => s.by)).toContain('them');
    clearPage(doc, 0);
    undo.undo();
    expect(reader.page(0)).toEqual(whole(doc, 0));
    undo.undo();
    expect(reader.page(0)).toEqual(whole(doc, 0));
  });

  it('matches a whole read after any sequence of additions, removals, clears and undos', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
    const doc = new Y.Doc();
    const undo = new Y.UndoManager(erasableOf(doc), { captureTimeout: 0 });
    const reader = new BoardReader(doc);
    for (let step = 0; step < 300; step++) {
      const page = Math.floor(random() * 3);
      const r = random();
      const arr = [strokesOf(doc), textsOf(doc), imagesOf(doc)][step % 3] as Y.Array<unknown>;
      if (r < 0.4) {
        const entry = [stroke(page, random()), text(page), image(page, `/p${page}`)][step % 3];
        arr.insert(Math.floor(random() * (arr.length + 1)), [entry]);
      } else if (r < 0.6 && arr.length > 0) {
        const at = Math.floor(random() * arr.length);
        arr.delete(at, Math.min(arr.length - at, Math.ceil(random() * 2)));
      } else if (r < 0.7) {
        clearPage(doc, page);
      } else if (r < 0.85) {
        undo.undo();
      } else {
        undo.redo();
      }
      for (let p = 0; p < 3; p++) expect(reader.page(p)).toEqual(whole(doc, p));
      const all = [readStrokes(doc), readTexts(doc), readImages(doc)] as const;
      expect(reader.lastPage()).toBe(lastPage(...all));
      expect(reader.srcs()).toEqual([...new Set(all[2].map((i) => i.src))]);
    }
  });

  it.each([
    { name: 'no record at all', junk: [7, 'x', null, [1, 2]] },
    { name: 'a page outside 0..999', junk: [{ ...stroke(0, 0.1), page: 4e9 }] },
    { name: 'points that are no list of numbers', junk: [{ ...stroke(0, 0.1), points: 'a,b' }] },
    { name: 'a point outside the board', junk: [{ ...stroke(0, 0.1), points: [0.1, 1.5] }] },
    { name: 'a shared type instead of a record', junk: [new Y.Map()] },
  ])('skips $name arriving while shown, and counts no page for it', ({ junk }) => {
    const doc = new Y.Doc();
    strokesOf(doc).push([stroke(0, 0.1)]);
    const reader = new BoardReader(doc);
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(doc));
    strokesOf(other).insert(0, junk);
    strokesOf(other).push([stroke(0, 0.2)]);
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(other, Y.encodeStateVector(doc)));
    expect(reader.page(0).strokes.map((s) => s.points[0])).toEqual([0.1, 0.2]);
    expect(reader.lastPage()).toBe(0);
    strokesOf(doc).delete(0, junk.length);
    expect(reader.page(0)).toEqual(whole(doc, 0));
  });

  it('gives picture addresses in order of first appearance, a new list only when they change', () => {
    const doc = new Y.Doc();
    imagesOf(doc).push([image(1, '/b'), image(0, '/a'), image(0, '/b')]);
    const reader = new BoardReader(doc);
    const srcs = reader.srcs();
    expect(srcs).toEqual(['/b', '/a']);
    imagesOf(doc).push([image(2, '/a')]);
    strokesOf(doc).push([stroke(0, 0.1)]);
    expect(reader.srcs()).toBe(srcs);
    imagesOf(doc).delete(0, 1);
    expect(reader.srcs()).toEqual(['/a', '/b']);
  });
});
