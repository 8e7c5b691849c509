// Painting one page of the board. The picture is always: pictures, then
// strokes (the one in progress last), then texts. `paintPage` draws it in one
// go; `LayeredPainter` (layers.ts) draws the same picture on three stacked
// buffers so that a pointer move repaints only the stroke in progress and a
// new stroke is drawn on top, whatever the page holds.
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

export type Ctx = CanvasRenderingContext2D;

export function prepare(ctx: Ctx): void {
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
export function tracePath(
  ctx: Ctx,
  pts: readonly number[],
  count: number,
  w: number,
  h: number,
): void {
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
