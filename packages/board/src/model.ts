// The board document's layout, shared by every client of a meeting's board:
// this program, the browsers of people who joined by link, and the board server.
// Positions and sizes are fractions 0..1 of the drawing area, never pixels.
import type * as Y from 'yjs';

export const STROKES = 'strokes';
export const TEXTS = 'texts';
export const IMAGES = 'images';
export const VIEW = 'view';
export const CONTROL = 'control';

/** The pens, in the order of their swatches on the board. */
export const INKS = ['ink', 'mark', 'good', 'warn'] as const;
export type InkName = (typeof INKS)[number];
/** A meaning a stored entry may carry that is not a pen: the dimmer second level of text. */
export type Meaning = InkName | 'soft';

export type BoardTheme = 'dark' | 'light';

export const PALETTE: Record<Meaning, Record<BoardTheme, string>> = {
  ink: { dark: '#f8fafc', light: '#16181d' },
  mark: { dark: '#fbbf24', light: '#b45309' },
  good: { dark: '#4ade80', light: '#15803d' },
  warn: { dark: '#f87171', light: '#b91c1c' },
  soft: { dark: '#c3d2ea', light: '#3d4d66' },
};

/** Literal colours that earlier clients stored, read as the meaning they stood for. */
export const LEGACY: Readonly<Record<string, Meaning>> = {
  '#f8fafc': 'ink',
  '#c3d2ea': 'soft',
  '#fbbf24': 'mark',
  '#4ade80': 'good',
  '#f87171': 'warn',
};

/** Smallest move along either axis that adds a point to a stroke (fraction of the board). */
export const MIN_MOVE = 0.0015;

export interface Placed {
  page: number;
}

export interface Stroke extends Placed {
  by: string;
  color: string;
  width: number;
  /** Flat x, y, x, y, ... pairs. */
  points: number[];
}

export interface BoardText extends Placed {
  by: string;
  color: string;
  x: number;
  y: number;
  size: number;
  text: string;
}

export interface BoardImage extends Placed {
  by: string;
  x: number;
  y: number;
  w: number;
  h: number;
  src: string;
  alt: string;
}

export type Origin = unknown;

export const strokesOf = (doc: Y.Doc): Y.Array<unknown> => doc.getArray(STROKES);
export const textsOf = (doc: Y.Doc): Y.Array<unknown> => doc.getArray(TEXTS);
export const imagesOf = (doc: Y.Doc): Y.Array<unknown> => doc.getArray(IMAGES);
export const viewOf = (doc: Y.Doc): Y.Map<unknown> => doc.getMap(VIEW);
export const controlOf = (doc: Y.Doc): Y.Map<unknown> => doc.getMap(CONTROL);

/**
 * Everything clearing can take away. The undo manager is built from this very
 * list so that it can never watch fewer kinds than clearing removes.
 */
export const erasableOf = (doc: Y.Doc): Y.Array<unknown>[] => [
  strokesOf(doc),
  textsOf(doc),
  imagesOf(doc),
];

/** A page number as stored: a non-negative integer, anything else is no page. */
export function isPage(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0;
}

function pageField(entry: unknown): unknown {
  return typeof entry === 'object' && entry !== null
    ? (entry as { page?: unknown }).page
    : undefined;
}

/** The entries whose `page` is exactly the given page, in document order. */
export function onPage<T>(entries: readonly T[], page: number): T[] {
  return entries.filter((e) => pageField(e) === page);
}

/** The highest page over all lists; 0 when they are all empty. Entries on no page don't count. */
export function lastPage(...lists: readonly (readonly unknown[])[]): number {
  let last = 0;
  for (const list of lists) {
    for (const entry of list) {
      const page = pageField(entry);
      if (isPage(page) && page > last) last = page;
    }
  }
  return last;
}

/**
 * Removes everything on one page, of every kind, in one transaction so that a
 * single undo brings it all back. Writes nothing at all when the page is empty.
 */
export function clearPage(doc: Y.Doc, page: number, origin?: Origin): void {
  const indexes = erasableOf(doc).map((arr) => {
    const found: number[] = [];
    arr.forEach((entry, i) => {
      if (pageField(entry) === page) found.push(i);
    });
    // Back to front, so each delete leaves the remaining indexes valid.
    return found.reverse();
  });
  if (indexes.every((list) => list.length === 0)) return;
  const arrays = erasableOf(doc);
  doc.transact(() => {
    arrays.forEach((arr, k) => {
      for (const i of indexes[k] ?? []) arr.delete(i, 1);
    });
  }, origin);
}

const MEANINGS = new Set<string>(Object.keys(PALETTE));

/** The colour to paint a stored colour in, on the given ground. */
export function inkColor(stored: string, theme: BoardTheme): string {
  if (MEANINGS.has(stored)) return PALETTE[stored as Meaning][theme];
  const legacy = LEGACY[stored.toLowerCase()];
  if (legacy !== undefined) return PALETTE[legacy][theme];
  return stored;
}

const clamp01 = (v: number): number => (v < 0 ? 0 : v > 1 ? 1 : Number.isNaN(v) ? 0 : v);

/**
 * A pointer position as fractions of the drawing area, clamped: a captured
 * pointer keeps reporting after it leaves the area, and a point at 1.4 would
 * draw a line to nowhere on every other screen.
 */
export function normalise(
  x: number,
  y: number,
  left: number,
  top: number,
  width: number,
  height: number,
): [number, number] {
  return [clamp01((x - left) / width), clamp01((y - top) / height)];
}

/** Whether a new position adds anything visible to the stroke so far. */
export function shouldKeep(points: readonly number[], x: number, y: number): boolean {
  const n = points.length;
  if (n < 2) return true;
  const lastX = points[n - 2] as number;
  const lastY = points[n - 1] as number;
  return Math.abs(x - lastX) > MIN_MOVE || Math.abs(y - lastY) > MIN_MOVE;
}

export interface Area {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where a picture lands inside its box, letterboxed (never stretched), in board pixels. */
export function fitInside(
  box: { x: number; y: number; w: number; h: number },
  boardWidth: number,
  boardHeight: number,
  pictureWidth: number,
  pictureHeight: number,
): Area {
  const boxW = box.w * boardWidth;
  const boxH = box.h * boardHeight;
  const left0 = box.x * boardWidth;
  const top0 = box.y * boardHeight;
  if (!(pictureWidth > 0) || !(pictureHeight > 0)) {
    return { left: left0, top: top0, width: 0, height: 0 };
  }
  const scale = Math.min(boxW / pictureWidth, boxH / pictureHeight);
  const width = pictureWidth * scale;
  const height = pictureHeight * scale;
  return { left: left0 + (boxW - width) / 2, top: top0 + (boxH - height) / 2, width, height };
}

// Readers. Other clients may write anything; an entry with a missing or
// wrong-typed field is skipped for drawing and never stops the others.

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

export function readStroke(entry: unknown): Stroke | null {
  if (!isObj(entry)) return null;
  const { page, color, width, points } = entry;
  if (!isPage(page) || typeof color !== 'string' || !isNum(width) || width < 0) return null;
  if (!Array.isArray(points) || !points.every(isNum)) return null;
  const by = typeof entry.by === 'string' ? entry.by : '';
  // An odd trailing number has no partner; the pairs before it still draw.
  const even = points.length % 2 === 0 ? (points as number[]) : points.slice(0, -1);
  return { by, page, color, width, points: even };
}

export function readText(entry: unknown): BoardText | null {
  if (!isObj(entry)) return null;
  const { page, color, x, y, size, text } = entry;
  if (!isPage(page) || typeof color !== 'string' || typeof text !== 'string') return null;
  if (!isNum(x) || !isNum(y) || !isNum(size) || size <= 0) return null;
  const by = typeof entry.by === 'string' ? entry.by : '';
  return { by, page, color, x, y, size, text };
}

export function readImage(entry: unknown): BoardImage | null {
  if (!isObj(entry)) return null;
  const { page, x, y, w, h, src } = entry;
  if (!isPage(page) || typeof src !== 'string' || src === '') return null;
  if (!isNum(x) || !isNum(y) || !isNum(w) || !isNum(h)) return null;
  const by = typeof entry.by === 'string' ? entry.by : '';
  const alt = typeof entry.alt === 'string' ? entry.alt : '';
  return { by, page, x, y, w, h, src, alt };
}

// Entries are never changed after they are added, so each one is checked once
// and keeps the same reader object for as long as it exists; painters rely on
// that identity to tell appended entries from a changed page.
function cached<T>(read: (e: unknown) => T | null): (e: unknown) => T | null {
  const seen = new WeakMap<object, T | null>();
  return (entry) => {
    if (typeof entry !== 'object' || entry === null) return read(entry);
    let got = seen.get(entry);
    if (got === undefined) {
      got = read(entry);
      seen.set(entry, got);
    }
    return got;
  };
}

const strokeOnce = cached(readStroke);
const textOnce = cached(readText);
const imageOnce = cached(readImage);

function readAll<T>(arr: Y.Array<unknown>, read: (e: unknown) => T | null): T[] {
  const out: T[] = [];
  for (const entry of arr.toArray()) {
    const ok = read(entry);
    if (ok) out.push(ok);
  }
  return out;
}

/** The well-formed entries of each kind, in document order. */
export const readStrokes = (doc: Y.Doc): Stroke[] => readAll(strokesOf(doc), strokeOnce);
export const readTexts = (doc: Y.Doc): BoardText[] => readAll(textsOf(doc), textOnce);
export const readImages = (doc: Y.Doc): BoardImage[] => readAll(imagesOf(doc), imageOnce);
