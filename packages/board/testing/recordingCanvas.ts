// A 2D context for the DOM test environment that remembers what is visible on
// each canvas: every stroke, picture and text drawn, minus what a later clear
// covered. Stacking the canvases in document order gives what a person sees.
// `pixels` replays the same drawing pixel by pixel (honouring clears and
// rectangular clips), for comparing pictures that were drawn in pieces.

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
type Box = [number, number, number, number];
/**
 * Something drawn over a box, or a box cleared; either only inside the clip,
 * if any. A copy of another buffer replaces everything with what its `from`
 * drew (drawn as "picture copy").
 */
type Op = { draw: string | null; box: Box; clip: Box[] | null; from?: Op[] };

const overlap = (a: Box, b: Box): Box | null => {
  const box: Box = [
    Math.max(a[0], b[0]),
    Math.max(a[1], b[1]),
    Math.min(a[2], b[2]),
    Math.min(a[3], b[3]),
  ];
  return box[2] > box[0] && box[3] > box[1] ? box : null;
};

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
  ops: Op[] = [];
  clipBoxes: Box[] | null = null;
  private path: Cmd[] = [];
  private rects: Box[] = [];
  private stack: object[] = [];

  constructor(readonly canvas: HTMLCanvasElement) {}

  save() {
    this.stack.push({
      ...this,
      visible: undefined,
      ops: undefined,
      path: undefined,
      rects: undefined,
      stack: undefined,
    });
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
    this.rects = [];
  }
  moveTo(x: number, y: number) {
    this.path.push(['M', x, y]);
  }
  lineTo(x: number, y: number) {
    this.path.push(['L', x, y]);
  }
  rect(x: number, y: number, w: number, h: number) {
    this.rects.push([x, y, x + w, y + h]);
  }
  clip() {
    const within = this.clipBoxes;
    this.clipBoxes = within
      ? this.rects.flatMap((r) => within.map((c) => overlap(r, c)).filter((b) => b !== null))
      : [...this.rects];
  }
  private record(draw: Drawn | null, box: Box) {
    this.ops.push({ draw: draw && key(draw), box, clip: this.clipBoxes });
    const clip = this.clipBoxes;
    if (draw && (!clip || clip.some((c) => overlap(c, box)))) this.visible.push(draw);
  }
  clearRect(x: number, y: number, w: number, h: number) {
    const [x1, y1] = [x + w, y + h];
    this.ops.push({ draw: null, box: [x, y, x1, y1], clip: this.clipBoxes });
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
    const box: Box = [
      Math.min(...xs) - pad,
      Math.min(...ys) - pad,
      Math.max(...xs) + pad,
      Math.max(...ys) + pad,
    ];
    this.record(
      {
        kind: 'stroke',
        what: String(this.strokeStyle),
        lineWidth: this.lineWidth,
        lineCap: this.lineCap,
        path: pts,
        font: '',
        box,
      },
      box,
    );
  }
  drawImage(
    img: { src?: string; tag?: string } | HTMLCanvasElement,
    x: number,
    y: number,
    w?: number,
    h?: number,
  ) {
    const source = img instanceof HTMLCanvasElement ? contexts.get(img) : undefined;
    if (source) return this.copy(source, x, y);
    const pic = img as { src?: string; tag?: string };
    if (w === undefined || h === undefined) throw new Error('drawImage of a picture needs a size');
    const box: Box = [x, y, x + w, y + h];
    this.record(
      {
        kind: 'picture',
        what: pic.tag ?? pic.src ?? '?',
        lineWidth: 0,
        lineCap: '',
        path: [
          [x, y],
          [w, h],
        ],
        font: '',
        box,
      },
      box,
    );
  }
  /** Only what the painter does with another buffer: replace this one with it, whole. */
  private copy(source: RecordingContext, x: number, y: number) {
    const exact =
      this.globalCompositeOperation === 'copy' &&
      x === 0 &&
      y === 0 &&
      this.clipBoxes === null &&
      source.canvas.width === this.canvas.width &&
      source.canvas.height === this.canvas.height;
    if (!exact) throw new Error('only a whole copy of a buffer of the same size is recorded');
    const box: Box = [0, 0, this.canvas.width, this.canvas.height];
    this.ops.push({ draw: 'picture copy', box, clip: null, from: sinceCleared(source.ops, box) });
    this.visible = [...source.visible];
  }
  fillText(text: string, x: number, y: number) {
    const box: Box = [x, y, x + 1, y + 1];
    this.record(
      {
        kind: 'text',
        what: text,
        lineWidth: 0,
        lineCap: '',
        path: [[x, y]],
        font: this.font,
        box,
      },
      box,
    );
  }
  /** Reading pixels back draws nothing; what it would return is not recorded. */
  getImageData(_x: number, _y: number, w: number, h: number) {
    return { width: w, height: h, data: new Uint8ClampedArray(w * h * 4) };
  }
  reset() {
    this.visible = [];
    this.ops = [];
    this.clipBoxes = null;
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

const key = (d: Drawn) => `${d.kind} ${d.what} ${d.lineWidth} ${d.font} ${JSON.stringify(d.path)}`;

/** The ops as drawn, a copy of another buffer as a whole clear and what that buffer drew. */
function replayed(ops: Op[], w: number, h: number): Op[] {
  return ops.flatMap((op) =>
    op.from
      ? [{ draw: null, box: [0, 0, w, h] as Box, clip: null }, ...replayed(op.from, w, h)]
      : [op],
  );
}

/** What `ops` drew since the buffer (of size `whole`) was last cleared whole, copies replayed. */
function sinceCleared(ops: Op[], whole: Box): Op[] {
  const flat = replayed(ops, whole[2], whole[3]);
  const covers = (op: Op) =>
    op.draw === null &&
    op.clip === null &&
    op.box[0] <= 0 &&
    op.box[1] <= 0 &&
    op.box[2] >= whole[2] &&
    op.box[3] >= whole[3];
  let start = 0;
  flat.forEach((op, i) => {
    if (covers(op)) start = i + 1;
  });
  return flat.slice(start);
}

/** The pixels a box touches: those it overlaps, or with `whole`, only those it covers fully. */
function cells(box: Box, w: number, h: number, whole: boolean): Box {
  const lo = whole ? Math.ceil : (v: number) => Math.floor(v);
  const hi = whole ? Math.floor : (v: number) => Math.ceil(v);
  return [
    Math.max(0, lo(box[0])),
    Math.max(0, lo(box[1])),
    Math.min(w, hi(box[2])),
    Math.min(h, hi(box[3])),
  ];
}

/**
 * What every pixel shows, bottom to top over every canvas inside `root`: the
 * list of what was drawn over it since it was last cleared, by pixel index
 * (pixels showing nothing are left out). A rectangular clip lets through only
 * the pixels it covers whole; anything else shows up as a difference. Two
 * pictures are the same when every pixel's list is.
 */
export function pixels(root: ParentNode): Map<number, string> {
  const canvases = [...root.querySelectorAll('canvas')];
  const w = canvases[0]?.width ?? 0;
  const h = canvases[0]?.height ?? 0;
  const out = new Map<number, string>();
  for (const c of canvases) {
    const grid = new Map<number, string[]>();
    for (const op of sinceCleared(contexts.get(c)?.ops ?? [], [0, 0, w, h])) {
      const [x0, y0, x1, y1] = cells(op.box, w, h, false);
      const clip = op.clip?.map((b) => cells(b, w, h, true));
      const hit = (x: number, y: number) =>
        x >= x0 &&
        x < x1 &&
        y >= y0 &&
        y < y1 &&
        (!clip || clip.some(([cx0, cy0, cx1, cy1]) => x >= cx0 && x < cx1 && y >= cy0 && y < cy1));
      if (op.draw === null) {
        for (const i of [...grid.keys()]) if (hit(i % w, Math.floor(i / w))) grid.delete(i);
        continue;
      }
      for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) {
          if (!hit(x, y)) continue;
          const list = grid.get(y * w + x);
          if (list) list.push(op.draw);
          else grid.set(y * w + x, [op.draw]);
        }
      }
    }
    for (const [i, list] of grid) out.set(i, `${out.get(i) ?? ''}${list.join(' | ')} | `);
  }
  return out;
}

/** The first few pixels whose lists differ, as "x,y: got … / want …"; empty when none do. */
export function differingPixels(
  got: Map<number, string>,
  want: Map<number, string>,
  w: number,
): string[] {
  const out: string[] = [];
  for (const i of new Set([...got.keys(), ...want.keys()])) {
    if (got.get(i) === want.get(i)) continue;
    out.push(`${i % w},${Math.floor(i / w)}: ${got.get(i)} / ${want.get(i)}`);
    if (out.length === 5) break;
  }
  return out;
}
