// Pictures and committed strokes, on the bottom buffer. Strokes added at the
// end of the page (every stroke anyone draws) are drawn on top of what is
// there; anything else (undo, a clear, a removal, strokes merged in between)
// draws the layer again. Clearing only the area a removed stroke covered and
// drawing again what lies there would be cheaper, but it is not the same
// picture in Chromium: a stroke rasterised across the edge of a clip (or of a
// smaller buffer) gets different anti-aliasing at its rim, measured at up to
// 157/255 on a 3840x2160 page of 1,000 strokes, and growing the area until no
// stroke crosses its edge covers most of a busy board anyway.
import type { BoardImage, BoardTheme, Stroke } from '../model.ts';
import { paintPictures, paintStroke, prepare, type Ctx, type Picture } from './paint.ts';

/** What lies under the strokes: the same ground means only strokes changed. */
export interface Ground {
  theme: BoardTheme;
  images: readonly BoardImage[];
  pictures: ReadonlyMap<string, Picture>;
}

/** The index from which `next` only adds strokes on top of `old`, or -1. */
export function appendedFrom(old: readonly Stroke[], next: readonly Stroke[]): number {
  if (next.length < old.length) return -1;
  for (let i = old.length - 1; i >= 0; i--) if (old[i] !== next[i]) return -1;
  return old.length;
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
    const from = appendedFrom(old, strokes);
    if (from < 0) return this.full(ground, strokes, w, h);
    this.strokes = strokes;
    // On top of everything already there, exactly where a full redraw puts them.
    prepare(this.ctx);
    for (let i = from; i < strokes.length; i++) {
      paintStroke(this.ctx, strokes[i] as Stroke, ground.theme, w, h);
    }
  }
}
