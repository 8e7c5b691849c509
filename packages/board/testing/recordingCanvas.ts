// A 2D context for the DOM test environment that remembers what is visible on
// each canvas: every stroke, picture and text drawn, minus what a later clear
// covered. Stacking the canvases in document order gives what a person sees.

export interface Drawn {
  kind: 'stroke' | 'picture' | 'text';
  /** Stroke or fill colour, picture source, or text. */
  what: string;
  lineWidth: number;
  lineCap: string;
  /** Path as [x, y] pairs for strokes; the box corner for pictures and texts. */
  path: [number, number][];
  font: string;
  box: [number, number, number, number];
}

type Cmd = ['M' | 'L', number, number];

class RecordingContext {
  strokeStyle = '#000000';
  fillStyle = '#000000';
  lineWidth = 1;
  lineCap = 'butt';
  lineJoin = 'miter';
  font = '10px sans-serif';
  textBaseline = 'alphabetic';
  globalCompositeOperation = 'source-over';
  visible: Drawn[] = [];
  private path: Cmd[] = [];
  private stack: object[] = [];

  constructor(readonly canvas: HTMLCanvasElement) {}

  save() {
    this.stack.push({ ...this, visible: undefined, path: undefined, stack: undefined });
  }
  restore() {
    const s = this.stack.pop();
    if (s) {
      for (const [k, v] of Object.entries(s)) {
        if (v !== undefined && k !== 'canvas') (this as Record<string, unknown>)[k] = v;
      }
    }
  }
  beginPath() {
    this.path = [];
  }
  moveTo(x: number, y: number) {
    this.path.push(['M', x, y]);
  }
  lineTo(x: number, y: number) {
    this.path.push(['L', x, y]);
  }
  rect() {}
  clip() {}
  clearRect(x: number, y: number, w: number, h: number) {
    const [x1, y1] = [x + w, y + h];
    this.visible = this.visible.filter(
      (d) => d.box[2] < x || d.box[0] > x1 || d.box[3] < y || d.box[1] > y1,
    );
  }
  stroke() {
    const pts = this.path.map(([, x, y]) => [x, y] as [number, number]);
    const pad = this.lineWidth / 2;
    const xs = pts.map((p) => p[0]);
    const ys = pts.map((p) => p[1]);
    if (this.globalCompositeOperation === 'destination-out') {
      // An eraser along a path: whatever it runs over is gone.
      this.clearRect(
        Math.min(...xs) - pad,
        Math.min(...ys) - pad,
        Math.max(...xs) - Math.min(...xs) + 2 * pad,
        Math.max(...ys) - Math.min(...ys) + 2 * pad,
      );
      return;
    }
    this.visible.push({
      kind: 'stroke',
      what: String(this.strokeStyle),
      lineWidth: this.lineWidth,
      lineCap: this.lineCap,
      path: pts,
      font: '',
      box: [
        Math.min(...xs) - pad,
        Math.min(...ys) - pad,
        Math.max(...xs) + pad,
        Math.max(...ys) + pad,
      ],
    });
  }
  drawImage(img: { src?: string; tag?: string }, x: number, y: number, w: number, h: number) {
    this.visible.push({
      kind: 'picture',
      what: img.tag ?? img.src ?? '?',
      lineWidth: 0,
      lineCap: '',
      path: [
        [x, y],
        [w, h],
      ],
      font: '',
      box: [x, y, x + w, y + h],
    });
  }
  fillText(text: string, x: number, y: number) {
    this.visible.push({
      kind: 'text',
      what: text,
      lineWidth: 0,
      lineCap: '',
      path: [[x, y]],
      font: this.font,
      box: [x, y, x + 1, y + 1],
    });
  }
  reset() {
    this.visible = [];
  }
}

const contexts = new WeakMap<HTMLCanvasElement, RecordingContext>();

/** Installs the recording context on every canvas of the DOM test environment. */
export function installRecordingCanvas(): void {
  const proto = HTMLCanvasElement.prototype as unknown as {
    getContext: (kind: string) => unknown;
  };
  proto.getContext = function getContext(this: HTMLCanvasElement, kind: string) {
    if (kind !== '2d') return null;
    let ctx = contexts.get(this);
    if (!ctx) {
      ctx = new RecordingContext(this);
      contexts.set(this, ctx);
      // Setting a buffer's size clears it, as in a browser.
      let w = 300;
      let h = 150;
      const c = ctx;
      Object.defineProperty(this, 'width', {
        get: () => w,
        set: (v: number) => {
          w = v;
          c.reset();
        },
      });
      Object.defineProperty(this, 'height', {
        get: () => h,
        set: (v: number) => {
          h = v;
          c.reset();
        },
      });
    }
    return ctx;
  };
}

/** What is visible, bottom to top, over every canvas inside `root`. */
export function visible(root: ParentNode): Drawn[] {
  return [...root.querySelectorAll('canvas')].flatMap((c) => contexts.get(c)?.visible ?? []);
}
