// The pen without any framework: the stroke in progress, the chosen pen and
// width, text mode with its open field, and what happens to them when drawing
// is taken away. The canvas feeds it pointer and key input and paints what it
// reports; nothing here touches the DOM.
import type * as Y from 'yjs';
import { LOCAL } from './connection.ts';
import {
  normalise,
  shouldKeep,
  strokesOf,
  textsOf,
  type Area,
  type InkName,
  type Stroke,
} from './model.ts';

/** Thin and thick line width, as fractions of the board's width. */
export const WIDTHS = [0.0025, 0.006] as const;
/** Text size (fraction of the board's height) while thick, and while thin. */
export const TEXT_SIZES = [0.055, 0.034] as const;
/** Smallest font of the open field in CSS pixels, so that a small board stays readable. */
const MIN_FIELD_FONT = 12;

/** The open text field: where it sits on the board, its sizes and what is typed so far. */
export interface Typing {
  x: number;
  y: number;
  /** Text size as a fraction of the board's height, as it is stored. */
  size: number;
  /** Font size of the field on screen, in CSS pixels. */
  font: number;
  text: string;
}

/** What the tools show; a fresh object after every change. */
export interface PenState {
  pen: InkName;
  width: number;
  textMode: boolean;
  typing: Typing | null;
}

/** Where this screen writes: the document, as whom, on which page, and whether it may. */
export interface PenContext {
  doc: Y.Doc;
  by: string;
  page: number;
  canDraw: boolean;
}

/** A pointer position in the same coordinates as the surface's `Area`. */
export interface PointerAt {
  clientX: number;
  clientY: number;
}

/**
 * What a press on the board did: nothing, committed the open field, opened a
 * new field, or began a stroke. The canvas keeps the browser's default away
 * from a press that opened a field and captures the pointer of a stroke.
 */
export type Press = 'none' | 'committed' | 'field' | 'stroke';

interface Drawing {
  pointer: number;
  stroke: Stroke;
}

export class PenController {
  private ctx: PenContext;
  private drawing: Drawing | null = null;
  /** Whether a text field was open when the text tool was pressed. */
  private fieldAtPress = false;
  private current: PenState = { pen: 'ink', width: WIDTHS[0], textMode: false, typing: null };
  private readonly listeners = new Set<() => void>();

  /** `onLive` is told the stroke to show in progress (or none) whenever that changes. */
  constructor(
    ctx: PenContext,
    private readonly onLive: (live: Stroke | null) => void = () => {},
  ) {
    this.ctx = { ...ctx };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): PenState => this.current;

  /**
   * The stroke in progress while its own page is shown: a stroke keeps the page
   * it began on, so another screen turning the page hides it without ending it.
   */
  live(): Stroke | null {
    const d = this.drawing;
    return d && d.stroke.page === this.ctx.page ? d.stroke : null;
  }

  /**
   * Takes the screen's current context. When drawing is taken away (the host
   * locked the board) the stroke in progress leaves the board, the open field
   * closes unsaved and text mode ends.
   */
  update(ctx: PenContext): void {
    const before = this.ctx;
    this.ctx = { ...ctx };
    if (before.canDraw && !ctx.canDraw) {
      if (this.drawing) {
        this.drawing = null;
        this.onLive(null);
      }
      if (this.current.typing || this.current.textMode) {
        this.set({ typing: null, textMode: false });
      }
    } else if (this.drawing && before.page !== ctx.page) {
      this.onLive(this.live());
    }
  }

  choosePen(pen: InkName): void {
    this.set({ pen, textMode: false });
  }

  toggleWidth(): void {
    this.set({ width: this.current.width === WIDTHS[1] ? WIDTHS[0] : WIDTHS[1] });
  }

  pointerDown(pointer: number, at: PointerAt, area: Area): Press {
    const { canDraw, by, page } = this.ctx;
    if (!canDraw) return 'none';
    const [x, y] = this.place(at, area);
    if (this.current.typing) {
      this.commitText();
      return 'committed';
    }
    const { pen, width, textMode } = this.current;
    if (textMode) {
      const size = width === WIDTHS[1] ? TEXT_SIZES[0] : TEXT_SIZES[1];
      const font = Math.max(MIN_FIELD_FONT, size * area.height);
      this.set({ typing: { x, y, size, font, text: '' } });
      return 'field';
    }
    if (this.drawing) return 'none'; // one pointer at a time: a resting palm draws nothing
    this.drawing = { pointer, stroke: { by, page, color: pen, width, points: [x, y] } };
    this.onLive(this.live());
    return 'stroke';
  }

  /** Every sample of one move (a browser coalesces several into one event). */
  pointerMove(pointer: number, samples: readonly PointerAt[], area: Area): void {
    const d = this.drawing;
    if (!d || d.pointer !== pointer) return;
    for (const s of samples) {
      const [x, y] = this.place(s, area);
      if (shouldKeep(d.stroke.points, x, y)) d.stroke.points.push(x, y);
    }
    this.onLive(this.live());
  }

  pointerUp(pointer: number): void {
    this.end(pointer);
  }

  /** A pointer the system took away still leaves what was drawn with it so far. */
  pointerCancel(pointer: number): void {
    this.end(pointer);
  }

  /** What was typed into the open field. */
  type(text: string): void {
    const t = this.current.typing;
    if (t) this.set({ typing: { ...t, text } });
  }

  /**
   * A key in the open field: Enter adds the text, Shift+Enter is a new line,
   * Escape drops it. Answers whether the key was used (its default must go).
   */
  fieldKey(key: string, shiftKey: boolean): boolean {
    if (key === 'Enter' && !shiftKey) {
      this.commitText();
      return true;
    }
    if (key === 'Escape') {
      this.closeField();
      return true;
    }
    return false;
  }

  /** Closes the open field and adds its text, trimmed, unless that is empty. */
  commitText(): void {
    const t = this.current.typing;
    if (!t) return;
    this.closeField();
    const { doc, by, page, canDraw } = this.ctx;
    if (!canDraw) return;
    const text = t.text.trim();
    if (text === '') return;
    doc.transact(() => {
      textsOf(doc).push([
        { by, page, color: this.current.pen, x: t.x, y: t.y, size: t.size, text },
      ]);
    }, LOCAL);
  }

  closeField(): void {
    this.set({ typing: null, textMode: false });
  }

  /** The text tool is pressed: remembers whether a field was open at that moment. */
  textPress(): void {
    this.fieldAtPress = this.current.typing !== null;
  }

  /**
   * The text tool is tapped. In a browser the press has already taken the focus
   * from the field and committed it; the tap that follows must not then turn
   * text mode on again.
   */
  textTap(): void {
    const hadField = this.fieldAtPress || this.current.typing !== null;
    this.fieldAtPress = false;
    if (hadField) this.commitText();
    else this.set({ textMode: !this.current.textMode });
  }

  private place(at: PointerAt, area: Area): [number, number] {
    return normalise(at.clientX, at.clientY, area.left, area.top, area.width, area.height);
  }

  private end(pointer: number): void {
    const d = this.drawing;
    if (!d || d.pointer !== pointer) return;
    this.drawing = null;
    const { doc, canDraw } = this.ctx;
    const stroke = d.stroke;
    if (canDraw && stroke.points.length >= 2) {
      doc.transact(() => {
        strokesOf(doc).push([{ ...stroke, points: stroke.points.slice() }]);
      }, LOCAL);
    }
    this.onLive(this.live());
  }

  private set(change: Partial<PenState>): void {
    this.current = { ...this.current, ...change };
    for (const listener of this.listeners) listener();
  }
}
