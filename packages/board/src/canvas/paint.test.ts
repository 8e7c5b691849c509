// @vitest-environment jsdom
import { beforeAll, describe, expect, it } from 'vitest';
import { installRecordingCanvas, visible, type Drawn } from '../../testing/recordingCanvas.ts';
import type { BoardImage, BoardText, Stroke } from '../model.ts';
import { bufferSize, LayeredPainter, paintPage, type PageScene, type Picture } from './paint.ts';

beforeAll(() => installRecordingCanvas());

const stroke = (tag: string, points: number[], color = 'ink'): Stroke => ({
  by: tag,
  page: 0,
  color,
  width: 0.004,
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

function setup(w: number, h: number) {
  const root = document.createElement('div');
  const ctx = () => {
    const c = document.createElement('canvas');
    root.appendChild(c);
    return c.getContext('2d') as CanvasRenderingContext2D;
  };
  const painter = new LayeredPainter({ base: ctx(), live: ctx(), text: ctx() });
  painter.resize(w, h);
  return { root, painter };
}

/** What one full redraw shows, for comparison. */
function full(scene: PageScene, live: Stroke | null, w: number, h: number): Drawn[] {
  const c = document.createElement('canvas');
  const ctx = c.getContext('2d') as CanvasRenderingContext2D;
  c.width = w;
  c.height = h;
  paintPage(ctx, scene, live);
  return visible({ querySelectorAll: () => [c] } as unknown as ParentNode);
}

const base: PageScene = {
  theme: 'dark',
  images: [image],
  pictures: new Map([['/p', pic]]),
  pictureVersion: 1,
  strokes: [stroke('a', [0.1, 0.1, 0.2, 0.2]), stroke('b', [0.5, 0.5])],
  texts: [text],
};

describe('layered painting shows what one full redraw shows', () => {
  it.each([
    {
      name: 'a stroke appended by another screen',
      next: (s: PageScene) => ({
        ...s,
        strokes: [...s.strokes, stroke('c', [0.7, 0.7, 0.8, 0.9])],
      }),
    },
    {
      name: 'another page',
      next: (s: PageScene) => ({ ...s, strokes: [stroke('z', [0.3, 0.3, 0.4, 0.1])], texts: [] }),
    },
    {
      name: 'another page holding more strokes',
      next: (s: PageScene) => ({
        ...s,
        strokes: [stroke('x', [0.1, 0.9]), stroke('y', [0.2, 0.8]), stroke('z', [0.3, 0.7])],
      }),
    },
    { name: 'the light theme', next: (s: PageScene) => ({ ...s, theme: 'light' as const }) },
    {
      name: 'a picture that arrived',
      next: (s: PageScene) => ({ ...s, pictures: new Map(), pictureVersion: 2 }),
    },
    {
      name: 'a stroke taken away by undo',
      next: (s: PageScene) => ({ ...s, strokes: s.strokes.slice(1) }),
    },
  ])('after $name, with a stroke in progress', ({ next }) => {
    const { root, painter } = setup(400, 200);
    const live = stroke('live', [0.9, 0.1], 'warn');
    painter.show(base);
    painter.setLive(live);
    live.points.push(0.8, 0.2, 0.7, 0.25);
    painter.setLive(live);
    const scene = next(base);
    painter.show(scene);
    expect(visible(root)).toEqual(full(scene, live, 400, 200));
    live.points.push(0.6, 0.3);
    painter.setLive(live);
    expect(visible(root)).toEqual(full(scene, live, 400, 200));
    painter.setLive(null);
    expect(visible(root)).toEqual(full(scene, null, 400, 200));
  });

  it('draws everything again at a new size', () => {
    const { root, painter } = setup(400, 200);
    const live = stroke('live', [0.5, 0.5, 0.6, 0.6]);
    painter.show(base);
    painter.setLive(live);
    painter.resize(800, 300);
    expect(visible(root)).toEqual(full(base, live, 800, 300));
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
