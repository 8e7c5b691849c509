// Painting one page of the board. The picture is always: pictures, then
// strokes (the one in progress last), then texts. `paintPage` draws it in one
// go; `LayeredPainter` draws the same picture on three stacked buffers so that
// a pointer move repaints only the stroke in progress, whatever the page holds.
import {
  fitInside,
  inkColor,
  PALETTE,
  type BoardImage,
  type BoardText,
  type BoardTheme,
  type Stroke,
} from '../model.ts';

/** Largest pixel buffer along either side. */
export const CAP = 8192;
export const LINE_SPACING = 1.25;
export const TEXT_FONT = '"Segoe UI Variable", "Segoe UI", system-ui, sans-serif';

/** Something decoded that can be drawn, with its natural size. */
export type Picture = CanvasImageSource & {
  naturalWidth?: number;
  naturalHeight?: number;
  width: number;
  height: number;
};

export interface PageScene {
  theme: BoardTheme;
  images: readonly BoardImage[];
  pictures: ReadonlyMap<string, Picture>;
  /** Raised whenever a picture is added to `pictures`. */
  pictureVersion: number;
  strokes: readonly Stroke[];
  texts: readonly BoardText[];
}

/** Buffer size for a surface: its size times the pixel ratio, rounded, 1..CAP. */
export function bufferSize(cssWidth: number, cssHeight: number, ratio: number): [number, number] {
  const r = ratio > 0 && Number.isFinite(ratio) ? ratio : 1;
  const side = (v: number) => Math.min(CAP, Math.max(1, Math.round(v * r) || 1));
  return [side(cssWidth), side(cssHeight)];
}

type Ctx = CanvasRenderingContext2D;

function prepare(ctx: Ctx): void {
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
}

function colour(ctx: Ctx, stored: string, theme: BoardTheme, kind: 'strokeStyle' | 'fillStyle') {
  // A stored text that is no colour at all is ignored by the canvas, which
  // would keep the previous entry's colour; start from the ordinary pen instead.
  ctx[kind] = PALETTE.ink[theme];
  ctx[kind] = inkColor(stored, theme);
}

export function paintPictures(
  ctx: Ctx,
  images: readonly BoardImage[],
  pictures: ReadonlyMap<string, Picture>,
  w: number,
  h: number,
): void {
  for (const image of images) {
    const pic = pictures.get(image.src);
    if (!pic) continue;
    const area = fitInside(
      image,
      w,
      h,
      pic.naturalWidth ?? pic.width,
      pic.naturalHeight ?? pic.height,
    );
    if (!(area.width > 0) || !(area.height > 0)) continue;
    ctx.drawImage(pic, area.left, area.top, area.width, area.height);
  }
}

/** The path through the first `count` numbers of `pts`; a single point gets a dot. */
function tracePath(ctx: Ctx, pts: readonly number[], count: number, w: number, h: number): void {
  ctx.beginPath();
  const x0 = (pts[0] as number) * w;
  const y0 = (pts[1] as number) * h;
  ctx.moveTo(x0, y0);
  if (count < 4) {
    // A tap: the round cap of a tiny line draws the dot.
    ctx.lineTo(x0 + 0.01, y0);
  } else {
    for (let i = 2; i + 1 < count; i += 2) {
      ctx.lineTo((pts[i] as number) * w, (pts[i + 1] as number) * h);
    }
  }
}

export function paintStroke(ctx: Ctx, s: Stroke, theme: BoardTheme, w: number, h: number): void {
  const pts = s.points;
  if (pts.length < 2) return;
  colour(ctx, s.color, theme, 'strokeStyle');
  ctx.lineWidth = Math.max(1, s.width * w);
  tracePath(ctx, pts, pts.length, w, h);
  ctx.stroke();
}

export function paintTexts(
  ctx: Ctx,
  texts: readonly BoardText[],
  theme: BoardTheme,
  w: number,
  h: number,
): void {
  ctx.textBaseline = 'top';
  for (const t of texts) {
    const size = t.size * h;
    ctx.font = `600 ${size}px ${TEXT_FONT}`;
    colour(ctx, t.color, theme, 'fillStyle');
    t.text.split('\n').forEach((line, i) => {
      ctx.fillText(line, t.x * w, t.y * h + i * LINE_SPACING * size);
    });
  }
}

/** One full redraw of a page on one buffer. */
export function paintPage(ctx: Ctx, scene: PageScene, live: Stroke | null): void {
  const { width: w, height: h } = ctx.canvas;
  ctx.clearRect(0, 0, w, h);
  prepare(ctx);
  paintPictures(ctx, scene.images, scene.pictures, w, h);
  for (const s of scene.strokes) paintStroke(ctx, s, scene.theme, w, h);
  if (live) paintStroke(ctx, live, scene.theme, w, h);
  paintTexts(ctx, scene.texts, scene.theme, w, h);
}

/** Extra width of the eraser over the stroke it erases: its anti-aliased rim lies well inside. */
const ERASE_MARGIN = 6;

export interface Layers {
  /** Pictures and committed strokes. */
  base: Ctx;
  /** The stroke in progress. */
  live: Ctx;
  /** Typed text, above everything. */
  text: Ctx;
}

/**
 * Paints a page on three stacked transparent buffers (base under live under
 * text), each redrawn only when what it shows changes. Stacked with ordinary
 * source-over compositing, they show the same picture as `paintPage`.
 */
export class LayeredPainter {
  private w = 0;
  private h = 0;
  private scene: PageScene | null = null;
  private baseStrokes: readonly Stroke[] = [];
  private liveStroke: Stroke | null = null;
  private liveDrawn = 0;

  constructor(private readonly layers: Layers) {}

  /** Sizes every buffer; resizing clears them, so everything is drawn again. */
  resize(width: number, height: number): boolean {
    if (width === this.w && height === this.h) return false;
    this.w = width;
    this.h = height;
    for (const ctx of [this.layers.base, this.layers.live, this.layers.text]) {
      ctx.canvas.width = width;
      ctx.canvas.height = height;
    }
    const scene = this.scene;
    this.scene = null;
    this.liveDrawn = 0;
    if (scene) this.show(scene);
    const live = this.liveStroke;
    this.liveStroke = null;
    this.setLive(live);
    return true;
  }

  /** Shows a page; only the buffers whose content changed are drawn. */
  show(next: PageScene): void {
    const prev = this.scene;
    this.scene = next;
    const { base, text } = this.layers;
    const sameGround =
      prev !== null &&
      prev.theme === next.theme &&
      prev.images === next.images &&
      prev.pictures === next.pictures &&
      prev.pictureVersion === next.pictureVersion;
    if (!sameGround || next.strokes !== prev.strokes) {
      const old = this.baseStrokes;
      const appended =
        sameGround &&
        old.length <= next.strokes.length &&
        old.every((s, i) => next.strokes[i] === s);
      if (appended) {
        // New strokes go on top of everything already there, exactly where a
        // full redraw would put them.
        prepare(base);
        for (let i = old.length; i < next.strokes.length; i++) {
          paintStroke(base, next.strokes[i] as Stroke, next.theme, this.w, this.h);
        }
      } else {
        base.clearRect(0, 0, this.w, this.h);
        prepare(base);
        paintPictures(base, next.images, next.pictures, this.w, this.h);
        for (const s of next.strokes) paintStroke(base, s, next.theme, this.w, this.h);
      }
      this.baseStrokes = next.strokes;
    }
    if (!prev || prev.theme !== next.theme || prev.texts !== next.texts) {
      text.clearRect(0, 0, this.w, this.h);
      paintTexts(text, next.texts, next.theme, this.w, this.h);
    }
    if (prev && prev.theme !== next.theme) {
      const live = this.liveStroke;
      this.setLive(null);
      this.setLive(live);
    }
  }

  /**
   * Shows the stroke in progress (or none). Its previous drawing is erased
   * along its own path with a slightly wider pen, then the whole stroke is
   * drawn again: the cost follows the stroke's length, never what the page
   * holds or how large an area the stroke spans. Everything the old drawing
   * touched becomes fully transparent again, so the result is exactly a fresh
   * drawing. (Drawing only the new part under a clip would be cheaper, but a
   * clip changes the anti-aliasing of the edges.)
   */
  setLive(stroke: Stroke | null): void {
    const ctx = this.layers.live;
    const theme = this.scene?.theme ?? 'dark';
    const old = this.liveStroke;
    if (stroke === old && stroke !== null && stroke.points.length === this.liveDrawn) return;
    if (old && this.liveDrawn >= 2) {
      ctx.save();
      ctx.globalCompositeOperation = 'destination-out';
      prepare(ctx);
      ctx.strokeStyle = '#000';
      ctx.lineWidth = Math.max(1, old.width * this.w) + ERASE_MARGIN;
      tracePath(ctx, old.points, this.liveDrawn, this.w, this.h);
      ctx.stroke();
      ctx.restore();
    }
    this.liveStroke = stroke;
    this.liveDrawn = 0;
    if (!stroke || stroke.points.length < 2) return;
    prepare(ctx);
    paintStroke(ctx, stroke, theme, this.w, this.h);
    this.liveDrawn = stroke.points.length;
  }
}
