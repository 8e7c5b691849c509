// Pictures and committed strokes, on the bottom buffer. A change of the page's
// strokes costs what it touched: strokes added at the end are drawn on top;
// strokes taken away or put back in between (undo, another screen's clear)
// have their areas cleared and drawn again from everything that lies there,
// in document order. Only a change that touches most of the board, or a new
// ground (page, theme, pictures, size), draws the whole layer again.
import type { BoardImage, BoardTheme, Stroke } from '../model.ts';
import { paintPictures, paintStroke, prepare, type Ctx, type Picture } from './paint.ts';

/** What lies under the strokes: the same ground means only strokes changed. */
export interface Ground {
  theme: BoardTheme;
  images: readonly BoardImage[];
  pictures: ReadonlyMap<string, Picture>;
}

/** Pixels beyond half the line width that anti-aliasing may still touch. */
const AA_MARGIN = 2;
/** Past this many changed strokes, or half the board's area, one full redraw is cheaper. */
const MAX_AREAS = 32;

type Box = [x0: number, y0: number, x1: number, y1: number];

// Entries never change once read, so a stroke's extent is worked out once.
const extents = new WeakMap<Stroke, Box | null>();

/** A stroke's points' extent in fractions of the board; null when it draws nothing. */
function extentOf(s: Stroke): Box | null {
  let box = extents.get(s);
  if (box !== undefined) return box;
  const pts = s.points;
  box = null;
  if (pts.length >= 2) {
    box = [Infinity, Infinity, -Infinity, -Infinity];
    for (let i = 0; i + 1 < pts.length; i += 2) {
      const x = pts[i] as number;
      const y = pts[i + 1] as number;
      if (x < box[0]) box[0] = x;
      if (x > box[2]) box[2] = x;
      if (y < box[1]) box[1] = y;
      if (y > box[3]) box[3] = y;
    }
  }
  extents.set(s, box);
  return box;
}

/**
 * Whole pixels that hold everything a stroke paints: its points, half its
 * width for the round caps and joins, and the anti-aliased rim. Whole pixels,
 * because a clip on pixel edges leaves the edges of what is drawn inside it
 * exactly as they are without one.
 */
function pixelBox(s: Stroke, w: number, h: number): Box | null {
  const e = extentOf(s);
  if (!e) return null;
  const pad = Math.max(1, s.width * w) / 2 + AA_MARGIN;
  const x0 = Math.max(0, Math.floor(e[0] * w - pad));
  const y0 = Math.max(0, Math.floor(e[1] * h - pad));
  const x1 = Math.min(w, Math.ceil(e[2] * w + pad));
  const y1 = Math.min(h, Math.ceil(e[3] * h + pad));
  return x1 > x0 && y1 > y0 ? [x0, y0, x1, y1] : null;
}

const meets = (a: Box, b: Box) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];

/**
 * How `next` differs from `old`: the index from which it only adds on top, or
 * the strokes that came or went in between; null when the strokes both lists
 * hold are in another order (then nothing short of a full redraw is sure).
 */
export function strokeChange(
  old: readonly Stroke[],
  next: readonly Stroke[],
): { appendFrom: number } | { changed: Stroke[] } | null {
  let i = 0;
  while (i < old.length && i < next.length && old[i] === next[i]) i++;
  if (i === old.length) return { appendFrom: i };
  const inOld = new Set(old.slice(i));
  const inNext = new Set(next.slice(i));
  const kept = old.slice(i).filter((s) => inNext.has(s));
  const keptNext = next.slice(i).filter((s) => inOld.has(s));
  if (kept.length !== keptNext.length || kept.some((s, k) => keptNext[k] !== s)) return null;
  const gone = old.slice(i).filter((s) => !inNext.has(s));
  const came = next.slice(i).filter((s) => !inOld.has(s));
  return { changed: [...gone, ...came] };
}

export class BaseLayer {
  private strokes: readonly Stroke[] = [];

  constructor(private readonly ctx: Ctx) {}

  /** Draws the whole layer. */
  full(ground: Ground, strokes: readonly Stroke[], w: number, h: number): void {
    const ctx = this.ctx;
    ctx.clearRect(0, 0, w, h);
    prepare(ctx);
    paintPictures(ctx, ground.images, ground.pictures, w, h);
    for (const s of strokes) paintStroke(ctx, s, ground.theme, w, h);
    this.strokes = strokes;
  }

  /** Brings the layer from the strokes it shows to `strokes` on the same ground. */
  update(ground: Ground, strokes: readonly Stroke[], w: number, h: number): void {
    const old = this.strokes;
    if (strokes === old) return;
    const change = strokeChange(old, strokes);
    if (change === null) return this.full(ground, strokes, w, h);
    this.strokes = strokes;
    if ('appendFrom' in change) {
      // On top of everything already there, exactly where a full redraw puts them.
      prepare(this.ctx);
      for (let i = change.appendFrom; i < strokes.length; i++) {
        paintStroke(this.ctx, strokes[i] as Stroke, ground.theme, w, h);
      }
      return;
    }
    const areas = change.changed.map((s) => pixelBox(s, w, h)).filter((b): b is Box => b !== null);
    const area = areas.reduce((sum, b) => sum + (b[2] - b[0]) * (b[3] - b[1]), 0);
    if (areas.length > MAX_AREAS || area > (w * h) / 2) return this.full(ground, strokes, w, h);
    if (areas.length > 0) this.redrawAreas(ground, strokes, areas, w, h);
  }

  /** Clears the areas and draws again, clipped to them, everything that reaches into them. */
  private redrawAreas(
    ground: Ground,
    strokes: readonly Stroke[],
    areas: Box[],
    w: number,
    h: number,
  ): void {
    const ctx = this.ctx;
    ctx.save();
    ctx.beginPath();
    for (const [x0, y0, x1, y1] of areas) ctx.rect(x0, y0, x1 - x0, y1 - y0);
    ctx.clip();
    for (const [x0, y0, x1, y1] of areas) ctx.clearRect(x0, y0, x1 - x0, y1 - y0);
    prepare(ctx);
    const reaches = (box: Box) => areas.some((a) => meets(a, box));
    paintPictures(ctx, ground.images, ground.pictures, w, h, (p) =>
      reaches([p.left, p.top, p.left + p.width, p.top + p.height]),
    );
    for (const s of strokes) {
      const box = pixelBox(s, w, h);
      if (box && reaches(box)) paintStroke(ctx, s, ground.theme, w, h);
    }
    ctx.restore();
  }
}
