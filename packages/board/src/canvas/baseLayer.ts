// Pictures and committed strokes, on the bottom buffer. Strokes added at the
// end of the page (every stroke anyone draws) are drawn on top of what is
// there. Taking strokes away (undo, another screen's removal) starts again
// from a copy of the layer kept at an earlier stroke and draws the strokes
// after it, so an undo on a busy page costs a few dozen strokes, not all of
// them. Clearing only the area a removed stroke covered would be cheaper
// still, but it is not the same picture in Chromium: a stroke rasterised
// across the edge of a clip gets different anti-aliasing at its rim (up to
// 157/255 measured), while a copy of the whole buffer is exact.
//
// A removal further back on a busy page than any copy reaches is drawn again
// on a buffer of its own, a slice at a time between frames, and shown in one
// copy when it is whole: the wall keeps showing the page as it was (with new
// strokes drawn on top as they come) instead of freezing for the second a
// page of thousands of strokes takes to draw.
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
 * fewer than twice that many keeps none and is drawn in one go: drawing it
 * whole costs no more.
 */
export const KEEP_EVERY = 64;
const KEPT = 2;
/**
 * A page of at least this many strokes is drawn in the background when no
 * copy helps: drawing it at once would take longer than a frame (about
 * 0.15 ms a stroke at 3840x2160).
 */
export const BACKGROUND_FROM = 128;
/** How long one slice of a drawing in the background may hold the main thread. */
export const SLICE_MS = 8;
/** Strokes drawn between two looks at how long a slice has taken. */
const FLUSH_EVERY = 16;

/** When work in the background runs, and the clock its slices are measured by. */
export interface Slicer {
  /** Runs `work` after what is already waiting (input, a frame); returns its cancel. */
  later(work: () => void): () => void;
  now(): number;
}

export const TIMER_SLICER: Slicer = {
  later(work) {
    const id = setTimeout(work, 0);
    return () => clearTimeout(id);
  },
  now: () => performance.now(),
};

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

/** A drawing of `target` under way on a buffer of its own, `done` strokes in. */
interface Rebuild {
  target: readonly Stroke[];
  done: number;
  ctx: Ctx;
  theme: BoardTheme;
  cancel: () => void;
}

export interface BaseOptions {
  keepEvery?: number;
  backgroundFrom?: number;
  slicer?: Slicer;
}

export class BaseLayer {
  private strokes: readonly Stroke[] = [];
  private kept: Kept[] = [];
  private rebuild: Rebuild | null = null;
  private w = 0;
  private h = 0;
  private readonly every: number;
  private readonly backgroundFrom: number;
  private readonly slicer: Slicer;

  constructor(
    private readonly ctx: Ctx,
    options: BaseOptions = {},
  ) {
    this.every = options.keepEvery ?? KEEP_EVERY;
    this.backgroundFrom = options.backgroundFrom ?? BACKGROUND_FROM;
    this.slicer = options.slicer ?? TIMER_SLICER;
  }

  /** Draws the whole layer, at once. */
  full(ground: Ground, strokes: readonly Stroke[], w: number, h: number): void {
    this.stopRebuild();
    this.drop(0);
    this.w = w;
    this.h = h;
    this.startOn(this.ctx, ground);
    this.strokes = [];
    this.draw(ground.theme, strokes, 0);
  }

  /** Brings the layer from the strokes it shows to `strokes` on the same ground. */
  update(ground: Ground, strokes: readonly Stroke[], w: number, h: number): void {
    this.w = w;
    this.h = h;
    if (this.rebuild) return this.steer(ground, strokes);
    const old = this.strokes;
    if (strokes === old) return;
    const shared = sharedFrom(old, strokes);
    this.drop(shared);
    if (shared === old.length) return this.draw(ground.theme, strokes, shared);
    const from = this.kept.at(-1);
    if (from) {
      copyWhole(from.ctx, this.ctx);
      return this.draw(ground.theme, strokes, from.count);
    }
    if (strokes.length < this.backgroundFrom) return this.full(ground, strokes, w, h);
    this.startRebuild(ground, strokes);
  }

  /** Stops any work in the background; the layer keeps what it shows. */
  dispose(): void {
    this.stopRebuild();
    this.drop(0);
  }

  /** Draws `strokes` from index `from` on top of the layer, keeping copies on the way. */
  private draw(theme: BoardTheme, strokes: readonly Stroke[], from: number) {
    this.strokes = strokes;
    prepare(this.ctx);
    for (let i = from; i < strokes.length; i++) {
      this.keep(this.ctx, i, strokes.length);
      paintStroke(this.ctx, strokes[i] as Stroke, theme, this.w, this.h);
    }
    this.keep(this.ctx, strokes.length, strokes.length);
  }

  private startOn(ctx: Ctx, ground: Ground) {
    ctx.clearRect(0, 0, this.w, this.h);
    prepare(ctx);
    paintPictures(ctx, ground.images, ground.pictures, this.w, this.h);
  }

  private startRebuild(ground: Ground, target: readonly Stroke[]) {
    const ctx = this.buffer();
    this.startOn(ctx, ground);
    const rebuild: Rebuild = { target, done: 0, ctx, theme: ground.theme, cancel: () => {} };
    this.rebuild = rebuild;
    rebuild.cancel = this.slicer.later(() => this.slice(rebuild));
  }

  /** A change while the page is drawn in the background. */
  private steer(ground: Ground, next: readonly Stroke[]) {
    const r = this.rebuild as Rebuild;
    if (next === r.target) return;
    // A page small enough to draw at once is never left waiting.
    if (next.length < this.backgroundFrom) return this.full(ground, next, this.w, this.h);
    const shared = sharedFrom(r.target, next);
    this.drop(shared);
    if (shared === r.target.length) {
      // New strokes show at once, on top of the page as it is shown until then.
      prepare(this.ctx);
      for (let i = shared; i < next.length; i++) {
        paintStroke(this.ctx, next[i] as Stroke, ground.theme, this.w, this.h);
      }
    } else if (shared < r.done) {
      // What the buffer holds is no longer a start of the page: from a copy, or from nothing.
      const from = this.kept.at(-1);
      if (from) copyWhole(from.ctx, r.ctx);
      else this.startOn(r.ctx, ground);
      r.done = from?.count ?? 0;
    }
    r.target = next;
  }

  private slice(r: Rebuild) {
    const end = this.slicer.now() + SLICE_MS;
    const { target } = r;
    while (r.done < target.length) {
      this.keep(r.ctx, r.done, target.length);
      paintStroke(r.ctx, target[r.done] as Stroke, r.theme, this.w, this.h);
      r.done += 1;
      // The engine only records what is drawn and rasterises it all when the
      // buffer is next used; reading a pixel makes it rasterise now, inside
      // this slice, instead of in one long task at the final copy.
      if (r.done % FLUSH_EVERY !== 0) continue;
      r.ctx.getImageData(0, 0, 1, 1);
      if (this.slicer.now() >= end) break;
    }
    if (r.done < target.length) {
      r.cancel = this.slicer.later(() => this.slice(r));
      return;
    }
    this.keep(r.ctx, target.length, target.length);
    copyWhole(r.ctx, this.ctx);
    this.strokes = target;
    this.rebuild = null;
    free(r.ctx);
  }

  private stopRebuild() {
    const r = this.rebuild;
    if (!r) return;
    r.cancel();
    free(r.ctx);
    this.rebuild = null;
  }

  /** Copies `from`, now showing `count` of `total` strokes, if that count is one to keep. */
  private keep(from: Ctx, count: number, total: number) {
    const every = this.every;
    if (count < KEPT * every || count % every !== 0 || count <= total - KEPT * every) return;
    if (this.kept.some((k) => k.count === count)) return;
    // The oldest copy's buffer is reused rather than another one made.
    const reused = this.kept.length >= KEPT ? this.kept.shift() : undefined;
    const ctx = reused?.ctx ?? this.buffer();
    copyWhole(from, ctx);
    this.kept.push({ count, ctx });
  }

  /** Forgets the copies that hold more than the first `shared` strokes, freeing their buffers. */
  private drop(shared: number) {
    for (const k of this.kept) if (k.count > shared) free(k.ctx);
    this.kept = this.kept.filter((k) => k.count <= shared);
  }

  /** A buffer of the layer's size, not on the page. */
  private buffer(): Ctx {
    const canvas = this.ctx.canvas.ownerDocument.createElement('canvas');
    const ctx = canvas.getContext('2d') as Ctx;
    canvas.width = this.w;
    canvas.height = this.h;
    return ctx;
  }
}

/** Makes `to` exactly `from` (same size), pixel for pixel. */
function copyWhole(from: Ctx, to: Ctx) {
  const { width, height } = from.canvas;
  if (to.canvas.width !== width) to.canvas.width = width;
  if (to.canvas.height !== height) to.canvas.height = height;
  to.globalCompositeOperation = 'copy';
  to.drawImage(from.canvas, 0, 0);
  to.globalCompositeOperation = 'source-over';
}

function free(ctx: Ctx) {
  ctx.canvas.width = 0;
  ctx.canvas.height = 0;
}
