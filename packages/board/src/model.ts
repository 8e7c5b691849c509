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

// Bounds on what is read from the document. Every participant, including a
// browser that joined by link, can write anything into it, and the board
// server keeps it for the next time the meeting opens: a value outside these
// bounds makes its entry unreadable (skipped), never a failure of the board.

/**
 * Pages 0 .. MAX_PAGES - 1. A meeting uses a few dozen at most; a thousand
 * buttons still make a page bar that scrolls smoothly, while one stray entry
 * on page 4e9 would otherwise ask for billions of them.
 */
export const MAX_PAGES = 1000;
/** Widest line, as a fraction of the board's width (the thick pen is 0.006). */
export const MAX_WIDTH = 0.1;
/** Largest text, as a fraction of the board's height (a heading is about 0.06). */
export const MAX_TEXT_SIZE = 0.25;
/**
 * Most points in one stroke: about three minutes of continuous writing at the
 * rate a pen reports once `shouldKeep` has thinned it. Longer strokes are
 * drawn up to here; this screen stops adding points at the same count.
 */
export const MAX_POINTS = 20_000;
/** Longest text drawn, in UTF-16 code units, and most lines; the rest is cut. */
export const MAX_TEXT = 2000;
export const MAX_TEXT_LINES = 100;
/** Longest picture address; anything longer is no address this program fetches. */
export const MAX_SRC = 2048;
/** Longest stored colour text that can still be a colour. */
const MAX_COLOUR = 64;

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

/** A page number as stored: an integer 0 .. MAX_PAGES - 1, anything else is no page. */
export function isPage(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value < MAX_PAGES;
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
 * How many pages the page bar offers: every page that holds something, and the
 * page shown even while it is still empty. Never more than MAX_PAGES.
 */
export function pageCount(shown: number, ...lists: readonly (readonly unknown[])[]): number {
  return Math.max(1, lastPage(...lists) + 1, isPage(shown) ? shown + 1 : 1);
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

// Own keys only: a stored colour such as "constructor" or "__proto__" must
// never reach a member that every object inherits.
const MEANING_OF = new Map<string, Meaning>((Object.keys(PALETTE) as Meaning[]).map((m) => [m, m]));
const LEGACY_OF = new Map<string, Meaning>(Object.entries(LEGACY));

const HEX_COLOUR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const FUNCTION_COLOUR = /^(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch)\([0-9a-z\s.,%/+-]*\)$/i;
/** The colour keywords of CSS. */
const NAMED_COLOURS = new Set(
  `aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue
  blueviolet brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk
  crimson cyan darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki
  darkmagenta darkolivegreen darkorange darkorchid darkred darksalmon darkseagreen
  darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue
  dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite
  gold goldenrod gray green greenyellow grey honeydew hotpink indianred indigo ivory khaki
  lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan
  lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen
  lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime limegreen linen
  magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen
  mediumslateblue mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream
  mistyrose moccasin navajowhite navy oldlace olive olivedrab orange orangered orchid
  palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink plum
  powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown
  seagreen seashell sienna silver skyblue slateblue slategray slategrey snow springgreen
  steelblue tan teal thistle tomato turquoise violet wheat white whitesmoke yellow
  yellowgreen`.split(/\s+/),
);

/** Whether a stored text is written as a colour a canvas can paint. */
function isColourText(text: string): boolean {
  return (
    HEX_COLOUR.test(text) || FUNCTION_COLOUR.test(text) || NAMED_COLOURS.has(text.toLowerCase())
  );
}

/**
 * The colour to paint a stored colour in, on the given ground. A meaning or a
 * legacy colour gives the theme's colour; another literal colour paints as
 * itself; anything that is no colour paints as the ordinary pen.
 */
export function inkColor(stored: unknown, theme: BoardTheme): string {
  if (typeof stored !== 'string' || stored.length > MAX_COLOUR) return PALETTE.ink[theme];
  const meaning = MEANING_OF.get(stored) ?? LEGACY_OF.get(stored.toLowerCase());
  if (meaning !== undefined) return PALETTE[meaning][theme];
  return isColourText(stored) ? stored : PALETTE.ink[theme];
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
  if (n >= 2 * MAX_POINTS) return false;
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

// Readers. Other clients may write anything; an entry with a missing,
// wrong-typed or out-of-bounds field is skipped for drawing and counting and
// never stops the others. Entries are checked here and nowhere else: what the
// readers give is safe to draw.

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;
/** A position on the board: a fraction 0..1. */
const isFraction = (v: unknown): v is number => isNum(v) && v >= 0 && v <= 1;
const textOr = (v: unknown, fallback: string): string => (typeof v === 'string' ? v : fallback);

/** The first `max` code units of a text, without splitting a surrogate pair. */
function head(text: string, max: number): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}

/** A text as drawn: at most MAX_TEXT code units on MAX_TEXT_LINES lines, "…" where cut. */
export function cutText(text: string): string {
  let out = head(text, MAX_TEXT);
  const lines = out.split('\n', MAX_TEXT_LINES + 1);
  if (lines.length > MAX_TEXT_LINES) out = lines.slice(0, MAX_TEXT_LINES).join('\n');
  return out === text ? text : `${out}…`;
}

export function readStroke(entry: unknown): Stroke | null {
  if (!isObj(entry)) return null;
  const { page, color, width, points } = entry;
  if (!isPage(page) || typeof color !== 'string') return null;
  if (!isNum(width) || width < 0 || width > MAX_WIDTH) return null;
  if (!Array.isArray(points) || points.length < 2) return null;
  // An odd trailing number has no partner, and a stroke longer than any pen
  // writes is drawn up to the cap; the pairs kept still draw.
  const keep = Math.min(points.length - (points.length % 2), 2 * MAX_POINTS);
  const kept = keep === points.length ? (points as unknown[]) : points.slice(0, keep);
  if (!kept.every(isFraction)) return null;
  return { by: textOr(entry.by, ''), page, color, width, points: kept as number[] };
}

export function readText(entry: unknown): BoardText | null {
  if (!isObj(entry)) return null;
  const { page, color, x, y, size, text } = entry;
  if (!isPage(page) || typeof color !== 'string' || typeof text !== 'string') return null;
  if (!isFraction(x) || !isFraction(y)) return null;
  if (!isNum(size) || size <= 0 || size > MAX_TEXT_SIZE) return null;
  return { by: textOr(entry.by, ''), page, color, x, y, size, text: cutText(text) };
}

export function readImage(entry: unknown): BoardImage | null {
  if (!isObj(entry)) return null;
  const { page, x, y, w, h, src } = entry;
  if (!isPage(page) || typeof src !== 'string' || src === '' || src.length > MAX_SRC) return null;
  if (!isFraction(x) || !isFraction(y) || !isFraction(w) || !isFraction(h)) return null;
  const alt = cutText(textOr(entry.alt, ''));
  return { by: textOr(entry.by, ''), page, x, y, w, h, src, alt };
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
