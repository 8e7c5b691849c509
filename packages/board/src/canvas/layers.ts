// The page on three stacked transparent buffers (base under live under text),
// each drawn again only when what it shows changed. Stacked with ordinary
// source-over compositing, they show the same picture as `paintPage`.
import type { Stroke } from '../model.ts';
import { BaseLayer, type BaseOptions } from './baseLayer.ts';
import { LiveLayer } from './liveLayer.ts';
import type { Ctx, PageScene } from './paint.ts';
import { TextLayer } from './textLayer.ts';

export interface Layers {
  /** Pictures and committed strokes. */
  base: Ctx;
  /** The stroke in progress. */
  live: Ctx;
  /** Typed text, above everything. */
  text: Ctx;
}

export class LayeredPainter {
  private w = 0;
  private h = 0;
  private scene: PageScene | null = null;
  private readonly base: BaseLayer;
  private readonly live: LiveLayer;
  private readonly text: TextLayer;

  /** `base`: how often the base layer keeps a copy of itself and when it draws in the background. */
  constructor(
    private readonly layers: Layers,
    base?: BaseOptions,
  ) {
    this.base = new BaseLayer(layers.base, base);
    this.live = new LiveLayer(layers.live);
    this.text = new TextLayer(layers.text);
  }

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
    const live = this.live.current();
    this.scene = null;
    this.live.forget();
    this.text.forget();
    if (scene) this.show(scene);
    this.setLive(live);
    return true;
  }

  /** Shows a page; only the buffers whose content changed are drawn. */
  show(next: PageScene): void {
    const prev = this.scene;
    this.scene = next;
    const { w, h } = this;
    const sameGround =
      prev !== null &&
      prev.theme === next.theme &&
      prev.images === next.images &&
      prev.pictures === next.pictures &&
      prev.pictureVersion === next.pictureVersion;
    if (sameGround) this.base.update(next, next.strokes, w, h);
    else this.base.full(next, next.strokes, w, h);
    this.text.show(next.texts, next.theme, w, h);
    if (prev && prev.theme !== next.theme) {
      const live = this.live.current();
      this.live.show(null, next.theme, w, h);
      this.live.show(live, next.theme, w, h);
    }
  }

  /** Stops any drawing still under way in the background. */
  dispose(): void {
    this.base.dispose();
  }

  /** Shows the stroke in progress (or none); see `LiveLayer.show`. */
  setLive(stroke: Stroke | null): void {
    this.live.show(stroke, this.scene?.theme ?? 'dark', this.w, this.h);
  }
}
