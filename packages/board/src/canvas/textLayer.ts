// Typed text, on the top buffer: redrawn whole, and only when the page's texts
// or the theme change (a page holds few texts).
import type { BoardText, BoardTheme } from '../model.ts';
import { paintTexts, type Ctx } from './paint.ts';

export class TextLayer {
  private texts: readonly BoardText[] | null = null;
  private theme: BoardTheme | null = null;

  constructor(private readonly ctx: Ctx) {}

  forget(): void {
    this.texts = null;
  }

  show(texts: readonly BoardText[], theme: BoardTheme, w: number, h: number): void {
    if (texts === this.texts && theme === this.theme) return;
    this.texts = texts;
    this.theme = theme;
    this.ctx.clearRect(0, 0, w, h);
    paintTexts(this.ctx, texts, theme, w, h);
  }
}
