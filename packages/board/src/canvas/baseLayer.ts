// Pictures and committed strokes, on the bottom buffer. Strokes added at the
// end of the page (every stroke anyone draws) are drawn on top of what is
// there. Taking strokes away (undo, another screen's removal) starts again
// from a copy of the layer kept at an earlier stroke and draws the strokes
// after it, so an undo on a busy page costs a few dozen strokes, not all of
// them. Clearing only the area a removed stroke covered would be cheaper
// still, but it is not the same picture in Chromium: a stroke rasterised
// across the edge of a clip gets different anti-aliasing at its rim (up to
// 157/255 measured), while a copy of the whole buffer is exact.
import type { BoardImage, BoardTheme, Stroke } from '../model.ts';
import { paintPictures, paintStroke, prepare, type Ctx, type Picture } from './paint.ts';

/** What lies under the strokes: the same ground means only strokes changed. */
export interface Ground {
  theme: BoardTheme;
  images: readonly BoardImage[];
  pictures: ReadonlyMap<string, Picture>;
}

/**
 * A copy of the layer is kept after every this many strokes, the two newest
 * only (each is a buffer as large as the layer), so taking away any of the
 * last `KEEP_EVERY` strokes draws at most twice that many again. A page of
 * fewer than twice that many keeps none: drawing it whole costs no more.
 */
export const KEEP_EVERY = 64;
const KEPT = 2;

/** How many strokes `old` and `next` share from the start. */
export function sharedFrom(old: readonly Stroke[], next: readonly Stroke[]): number {
  const n = Math.min(old.length, next.length);
  for (let i = 0; i < n; i++) if (old[i] !== next[i]) return i;
  return n;
}

/** The layer as it was after its first `count` strokes. */
interface Kept {
  count: number;
  ctx: Ctx;
}

export class BaseLayer {
  private strokes: readonly Stroke[] = [];
  private kept: Kept[] = [];

  constructor(
    private readonly ctx: Ctx,
    private readonly every = KEEP_EVERY,
  ) {}

  /** Draws the whole layer. */
  full(ground: Ground, strokes: readonly Stroke[], w: number, h: number): void {
    const ctx = this.ctx;
    this.drop(0);
    ctx.clearRect(0, 0, w, h);
    prepare(ctx);
    paintPictures(ctx, ground.images, ground.pictures, w, h);
    this.strokes = [];
    this.draw(ground, strokes, 0, w, h);
  }

  /** Brings the layer from the strokes it shows to `strokes` on the same ground. */
  update(ground: Ground, strokes: readonly Stroke[], w: number, h: number): void {
    const old = this.strokes;
    if (strokes === old) return;
    const shared = sharedFrom(old, strokes);
    this.drop(shared);
    if (shared === old.length) return this.draw(ground, strokes, shared, w, h);
    const from = this.kept.at(-1);
    if (!from) return this.full(ground, strokes, w, h);
    // The copy is exactly the layer after its strokes, the ground included.
    const ctx = this.ctx;
    ctx.globalCompositeOperation = 'copy';
    ctx.drawImage(from.ctx.canvas, 0, 0);
    ctx.globalCompositeOperation = 'source-over';
    this.draw(ground, strokes, from.count, w, h);
  }

  /** Draws `strokes` from index `from` on top of the layer, keeping copies on the way. */
  private draw(ground: Ground, strokes: readonly Stroke[], from: number, w: number, h: number) {
    this.strokes = strokes;
    prepare(this.ctx);
    for (let i = from; i < strokes.length; i++) {
      this.keep(i, strokes.length, w, h);
      paintStroke(this.ctx, strokes[i] as Stroke, ground.theme, w, h);
    }
    this.keep(strokes.length, strokes.length, w, h);
  }

  /** Copies the layer, now showing `count` of `total` strokes, if that count is one to keep. */
  private keep(count: number, total: number, w: number, h: number) {
    const every = this.every;
    if (count < KEPT * every || count % every !== 0 || count <= total - KEPT * every) return;
    if (this.kept.some((k) => k.count === count)) return;
    // The oldest copy's buffer is reused rather than another one made.
    const reused = this.kept.length >= KEPT ? this.kept.shift() : undefined;
    const ctx = reused?.ctx ?? this.buffer();
    if (ctx.canvas.width !== w) ctx.canvas.width = w;
    if (ctx.canvas.height !== h) ctx.canvas.height = h;
    ctx.globalCompositeOperation = 'copy';
    ctx.drawImage(this.ctx.canvas, 0, 0);
    ctx.globalCompositeOperation = 'source-over';
    this.kept.push({ count, ctx });
  }

  /** Forgets the copies that hold more than the first `shared` strokes, freeing their buffers. */
  private drop(shared: number) {
    for (const k of this.kept) {
      if (k.count <= shared) continue;
      k.ctx.canvas.width = 0;
      k.ctx.canvas.height = 0;
    }
    this.kept = this.kept.filter((k) => k.count <= shared);
  }

  private buffer(): Ctx {
    const canvas = this.ctx.canvas.ownerDocument.createElement('canvas');
    return canvas.getContext('2d') as Ctx;
  }
}
