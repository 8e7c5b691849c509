// The stroke in progress, on a buffer of its own above the committed strokes.
import type { BoardTheme, Stroke } from '../model.ts';
import { paintStroke, prepare, tracePath, type Ctx } from './paint.ts';

/**
 * The live buffer's context. Desynchronized, it reaches the screen without the
 * frame's hand-off of every layer to the compositor on the main thread: with
 * three 3840x2160 buffers in software, drawing on the top one each frame kept
 * the main thread busy about 31 ms a frame (every buffer copied, though only
 * one changed; its tasks' p95 25 ms), and about 5 ms (p95 1.9 ms) with that
 * one desynchronized. A pointer move that arrives meanwhile waits for it.
 * What it draws is the same, pixel for pixel.
 */
export const LIVE_CONTEXT: CanvasRenderingContext2DSettings = { desynchronized: true };

/** Extra width of the eraser over the stroke it erases: its anti-aliased rim lies well inside. */
const ERASE_MARGIN = 6;

export class LiveLayer {
  private stroke: Stroke | null = null;
  private drawn = 0;

  constructor(private readonly ctx: Ctx) {}

  /** The stroke shown, if any. */
  current(): Stroke | null {
    return this.stroke;
  }

  /** The buffer was cleared (resized): nothing of the old drawing is left to erase. */
  forget(): void {
    this.stroke = null;
    this.drawn = 0;
  }

  /**
   * Shows the stroke in progress (or none). Its previous drawing is erased
   * along its own path with a slightly wider pen, then the whole stroke is
   * drawn again: the cost follows the stroke's length, never what the page
   * holds or how large an area the stroke spans. Everything the old drawing
   * touched becomes fully transparent again, so the result is exactly a fresh
   * drawing. (Drawing only the new part under a clip would be cheaper, but a
   * clip along the path changes the anti-aliasing of the edges.)
   */
  show(stroke: Stroke | null, theme: BoardTheme, w: number, h: number): void {
    const ctx = this.ctx;
    const old = this.stroke;
    if (stroke === old && stroke !== null && stroke.points.length === this.drawn) return;
    if (old && this.drawn >= 2) {
      ctx.save();
      ctx.globalCompositeOperation = 'destination-out';
      prepare(ctx);
      ctx.strokeStyle = '#000';
      ctx.lineWidth = Math.max(1, old.width * w) + ERASE_MARGIN;
      tracePath(ctx, old.points, this.drawn, w, h);
      ctx.stroke();
      ctx.restore();
    }
    this.stroke = stroke;
    this.drawn = 0;
    if (!stroke || stroke.points.length < 2) return;
    prepare(ctx);
    paintStroke(ctx, stroke, theme, w, h);
    this.drawn = stroke.points.length;
  }
}
