// @vitest-environment jsdom
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { rng } from '../../testing/random.ts';
import { differingPixels, installRecordingCanvas, pixels } from '../../testing/recordingCanvas.ts';
import type { BoardImage, BoardText, Stroke } from '../model.ts';
import type { BaseOptions, Slicer } from './baseLayer.ts';
import { LayeredPainter } from './layers.ts';
import { bufferSize, paintPage, type PageScene, type Picture } from './paint.ts';

beforeAll(() => installRecordingCanvas());

// Each stroke is told apart by its literal colour.
const stroke = (color: string, points: number[], width = 0.004): Stroke => ({
  by: color,
  page: 0,
  color,
  width,
  points,
});
const text: BoardText = {
  by: 't',
  page: 0,
  color: 'soft',
  x: 0.2,
  y: 0.3,
  size: 0.05,
  text: 'a\nb',
};
const image: BoardImage = { by: 'i', page: 0, x: 0, y: 0, w: 0.5, h: 0.5, src: '/p', alt: '' };
const pic = { width: 40, height: 20, tag: 'pic' } as unknown as Picture;

const W = 200;
const H = 100;

/** A copy of the base layer is kept after every stroke (from the second), so these small pages use them. */
const KEEP = 1;

function setup(w = W, h = H, options: BaseOptions = { keepEvery: KEEP }) {
  const root = document.createElement('div');
  const ctx = () => {
    const c = document.createElement('canvas');
    root.appendChild(c);
    return c.getContext('2d') as CanvasRenderingContext2D;
  };
  const layers = { base: ctx(), live: ctx(), text: ctx() };
  const painter = new LayeredPainter(layers, options);
  painter.resize(w, h);
  return { root, painter, base: layers.base as unknown as { ops: { draw: string | null }[] } };
}

/** What one full redraw shows, pixel by pixel, for comparison. */
function full(scene: PageScene, live: Stroke | null, w = W, h = H): Map<number, string> {
  const root = document.createElement('div');
  const c = document.createElement('canvas');
  root.appendChild(c);
  const ctx = c.getContext('2d') as CanvasRenderingContext2D;
  c.width = w;
  c.height = h;
  paintPage(ctx, scene, live);
  return pixels(root);
}

const same = (root: ParentNode, scene: PageScene, live: Stroke | null, w = W, h = H) =>
  expect(differingPixels(pixels(root), full(scene, live, w, h), w)).toEqual([]);

// "b" crosses "a"; "d" lies alone in the far corner; "dot" is a tap.
const a = stroke('#a00001', [0.1, 0.1, 0.2, 0.2]);
const b = stroke('#a00002', [0.1, 0.2, 0.2, 0.1], 0.01);
const dot = stroke('#a00003', [0.5, 0.5]);
const d = stroke('#a00004', [0.8, 0.8, 0.9, 0.9]);
const e = stroke('#a00005', [0.15, 0.05, 0.15, 0.25]);

const base: PageScene = {
  theme: 'dark',
  images: [image],
  pictures: new Map([['/p', pic]]),
  pictureVersion: 1,
  strokes: [a, b, dot, d],
  texts: [text],
};

const withStrokes = (strokes: Stroke[]) => (s: PageScene) => ({ ...s, strokes });
/** What drawing the layer again costs: the picture, then every stroke, by colour. */
const redraw = (strokes: Stroke[]) => ['pic', ...strokes.map((s) => s.color)];
/** Starting again from the copy kept after three strokes, then drawing these. */
const fromCopy = (strokes: Stroke[]) => ['copy', ...strokes.map((s) => s.color)];

// What changes, and which of the base layer's draws that costs (strokes by colour, pictures by tag).
const changes = [
  {
    name: 'a stroke appended by another screen',
    next: withStrokes([a, b, dot, d, e]),
    draws: [e.color],
  },
  {
    name: 'the newest stroke taken away by undo',
    next: withStrokes([a, b, dot]),
    draws: fromCopy([]),
  },
  {
    name: 'a stroke under another taken away',
    next: withStrokes([b, dot, d]),
    draws: redraw([b, dot, d]),
  },
  {
    name: 'a stroke put back in between',
    next: withStrokes([a, b, e, dot, d]),
    draws: redraw([a, b, e, dot, d]),
  },
  {
    name: 'a stroke removed and another appended at once',
    next: withStrokes([a, b, dot, e]),
    draws: fromCopy([e]),
  },
  { name: 'the page cleared', next: withStrokes([]), draws: redraw([]) },
  {
    name: 'strokes in another order',
    next: withStrokes([b, a, dot, d]),
    draws: redraw([b, a, dot, d]),
  },
  {
    name: 'another page',
    next: (s: PageScene) => ({ ...s, strokes: [e], texts: [] }),
    draws: redraw([e]),
  },
  {
    name: 'the light theme',
    next: (s: PageScene) => ({ ...s, theme: 'light' as const }),
    draws: null,
  },
  {
    name: 'a picture that arrived',
    next: (s: PageScene) => ({ ...s, pictures: new Map(), pictureVersion: 2 }),
    draws: redraw([a, b, dot, d]).slice(1),
  },
];

describe('layered painting shows what one full redraw shows', () => {
  it.each(changes)('after $name, with a stroke in progress', ({ next }) => {
    const { root, painter } = setup();
    const live = stroke('warn', [0.9, 0.1]);
    painter.show(base);
    painter.setLive(live);
    live.points.push(0.8, 0.2, 0.7, 0.25);
    painter.setLive(live);
    const scene = next(base);
    painter.show(scene);
    same(root, scene, live);
    live.points.push(0.6, 0.3);
    painter.setLive(live);
    same(root, scene, live);
    painter.setLive(null);
    same(root, scene, null);
  });

  it.each(changes.filter((c) => c.draws !== null))(
    'after $name, draws only $draws',
    ({ next, draws }) => {
      const { painter, base: ctx } = setup();
      painter.show(base);
      const mark = ctx.ops.length;
      painter.show(next(base));
      const drawn = ctx.ops.slice(mark).flatMap((op) => (op.draw ? [op.draw.split(' ')[1]] : []));
      expect(drawn).toEqual(draws);
    },
  );

  it('draws everything again at a new size', () => {
    const { root, painter } = setup();
    const live = stroke('ink', [0.5, 0.5, 0.6, 0.6]);
    painter.show(base);
    painter.setLive(live);
    painter.resize(300, 120);
    same(root, base, live, 300, 120);
  });
});

/** Slices of work in the background run only when the test says; every look at the clock is 8 ms. */
function manualSlicer() {
  const queue: (() => void)[] = [];
  let clock = 0;
  const slicer: Slicer = {
    later(work) {
      queue.push(work);
      return () => {
        const at = queue.indexOf(work);
        if (at >= 0) queue.splice(at, 1);
      };
    },
    now: () => (clock += 8),
  };
  return {
    slicer,
    pending: () => queue.length,
    runOne: () => queue.shift()?.(),
    runAll: () => {
      while (queue.length > 0) queue.shift()?.();
    },
  };
}

describe('taking strokes away on a busy page', () => {
  const random = rng(7);
  let n = 0;
  // Short strokes, so that they overlap some of the time, not always.
  const next = () => {
    const [x, y] = [random() * 0.9, random() * 0.9];
    return stroke(`#b${String(n++).padStart(5, '0')}`, [x, y, x + random() * 0.1, y + 0.1]);
  };

  /** A painter that keeps no copies, so that every removal on a page of 8 strokes or more is drawn in the background. */
  function drawnInBackground() {
    const slices = manualSlicer();
    return {
      slices,
      ...setup(W, H, { keepEvery: 1000, backgroundFrom: 8, slicer: slices.slicer }),
    };
  }

  // A long run of what happens on a board: strokes appended, the newest taken
  // away, one from the middle taken away, one put back, a size change, with
  // drawings in the background now and then left half done. Whenever nothing
  // is left to draw the picture is that of a full redraw, and the layer never
  // holds more than two copies and one buffer drawn in the background.
  it('keeps the picture of a full redraw through appends, undos, removals and resizes', () => {
    // The painter's own buffers: canvases made while it draws, outside the page.
    const made: HTMLCanvasElement[] = [];
    const create = document.createElement.bind(document);
    let painting = false;
    const spy = vi.spyOn(document, 'createElement').mockImplementation((tag: string) => {
      const el = create(tag);
      if (painting && el instanceof HTMLCanvasElement) made.push(el);
      return el;
    });
    const slices = manualSlicer();
    const { root, painter } = setup(W, H, {
      keepEvery: 3,
      backgroundFrom: 8,
      slicer: slices.slicer,
    });
    let strokes: Stroke[] = [];
    let size: [number, number] = [W, H];
    const check = () => {
      if (slices.pending() === 0) same(root, { ...base, strokes }, null, size[0], size[1]);
      const buffers = made.filter((c) => c.width > 0 && c.height > 0);
      expect(buffers.length).toBeLessThanOrEqual(3);
    };
    try {
      for (let step = 0; step < 150; step++) {
        const r = random();
        if (r < 0.55 || strokes.length < 2) strokes = [...strokes, next()];
        else if (r < 0.75) strokes = strokes.slice(0, -1);
        else if (r < 0.88) strokes = strokes.toSpliced(Math.floor(random() * strokes.length), 1);
        else if (r < 0.96)
          strokes = strokes.toSpliced(Math.floor(random() * strokes.length), 0, next());
        else {
          size = size[0] === W ? [W + 40, H - 20] : [W, H];
          painting = true;
          painter.resize(size[0], size[1]);
        }
        painting = true;
        painter.show({ ...base, strokes });
        for (let k = Math.floor(random() * 3); k > 0; k--) slices.runOne();
        painting = false;
        check();
      }
      painting = true;
      slices.runAll();
      check();
    } finally {
      spy.mockRestore();
    }
  });

  it('a removal deep in the page shows the page as it was until it is drawn again whole, with new strokes on top meanwhile', () => {
    const { slices, root, painter } = drawnInBackground();
    const before = Array.from({ length: 30 }, next);
    painter.show({ ...base, strokes: before });
    same(root, { ...base, strokes: before }, null);
    const removed = before.toSpliced(2, 1);
    painter.show({ ...base, strokes: removed });
    same(root, { ...base, strokes: before }, null);
    const added = next();
    painter.show({ ...base, strokes: [...removed, added] });
    same(root, { ...base, strokes: [...before, added] }, null);
    slices.runOne();
    expect(slices.pending()).toBe(1);
    same(root, { ...base, strokes: [...before, added] }, null);
    slices.runAll();
    same(root, { ...base, strokes: [...removed, added] }, null);
  });

  it.each([
    { name: 'another page', change: (s: PageScene) => ({ ...s, strokes: [next()] }) },
    { name: 'a new size', resize: true, change: (s: PageScene) => s },
    { name: 'the light theme', change: (s: PageScene) => ({ ...s, theme: 'light' as const }) },
  ])(
    '$name while drawing in the background draws at once and stops the background',
    ({ change, resize }) => {
      const { slices, root, painter } = drawnInBackground();
      const strokes = Array.from({ length: 30 }, next);
      painter.show({ ...base, strokes });
      painter.show({ ...base, strokes: strokes.slice(1) });
      expect(slices.pending()).toBe(1);
      if (resize) painter.resize(W + 10, H);
      const scene = change({ ...base, strokes: strokes.slice(1) });
      painter.show(scene);
      expect(slices.pending()).toBe(0);
      same(root, scene, null, resize ? W + 10 : W, H);
    },
  );

  it('is stopped when the painter is disposed of', () => {
    const { slices, painter } = drawnInBackground();
    const strokes = Array.from({ length: 30 }, next);
    painter.show({ ...base, strokes });
    painter.show({ ...base, strokes: strokes.slice(1) });
    painter.dispose();
    expect(slices.pending()).toBe(0);
  });
});

describe('bufferSize', () => {
  it.each([
    { css: [1000, 500], ratio: 2, want: [2000, 1000] },
    { css: [1000.4, 500.6], ratio: 1, want: [1000, 501] },
    { css: [5000, 3000], ratio: 2, want: [8192, 6000] },
    { css: [0, 0], ratio: 1, want: [1, 1] },
    { css: [300, 200], ratio: 0, want: [300, 200] },
  ])('$css at ratio $ratio is $want', ({ css, ratio, want }) => {
    expect(bufferSize(css[0] as number, css[1] as number, ratio)).toEqual(want);
  });
});
