// Runs inside Chromium: the painting and connection code of the board, driven
// by the benchmark script through `window.bench`.
import type * as Y from 'yjs';
import { LayeredPainter } from '../src/canvas/layers.ts';
import { LIVE_CONTEXT } from '../src/canvas/liveLayer.ts';
import { paintPage, paintStroke, type PageScene, type Picture } from '../src/canvas/paint.ts';
import { LOCAL, openBoard, type BoardSession } from '../src/connection.ts';
import { strokesOf, type Stroke } from '../src/model.ts';
import { compare } from './pixels.ts';
import { paintsOf, remote } from './remote.tsx';
import { randomStrokes, rng } from '../testing/random.ts';

function canvas(w: number, h: number, z: number): HTMLCanvasElement {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  c.style.cssText = `position:absolute;left:0;top:0;width:${w}px;height:${h}px;z-index:${z}`;
  document.body.appendChild(c);
  return c;
}

async function picture(): Promise<Picture> {
  const off = new OffscreenCanvas(400, 300);
  const g = off.getContext('2d') as OffscreenCanvasRenderingContext2D;
  g.fillStyle = '#3b82f6';
  g.fillRect(0, 0, 400, 300);
  g.fillStyle = '#f59e0b';
  g.fillRect(50, 50, 300, 200);
  return (await createImageBitmap(off)) as unknown as Picture;
}

function scene(strokes: Stroke[], pic: Picture): PageScene {
  return {
    theme: 'dark',
    images: [{ by: 'b', page: 0, x: 0.6, y: 0.1, w: 0.3, h: 0.3, src: 'p', alt: '' }],
    pictures: new Map([['p', pic]]),
    pictureVersion: 1,
    strokes,
    texts: [
      { by: 'b', page: 0, color: 'ink', x: 0.05, y: 0.05, size: 0.055, text: 'Quarterly plan' },
      { by: 'b', page: 0, color: 'soft', x: 0.05, y: 0.12, size: 0.034, text: 'one\ntwo\nthree' },
    ],
  };
}

const flush = (ctx: CanvasRenderingContext2D) => ctx.getImageData(0, 0, 1, 1);

function p95(list: number[]): number {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * 0.95))] as number;
}
const median = (list: number[]) =>
  [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)] as number;

/** A pen stroke sampled like a fast pen: small steps along a wavy line. */
function penPath(moves: number): [number, number][] {
  const out: [number, number][] = [];
  for (let i = 0; i < moves; i++) {
    const t = i / moves;
    out.push([0.1 + 0.8 * t, 0.5 + 0.2 * Math.sin(t * 12)]);
  }
  return out;
}

async function moves(count: number, w: number, h: number, moveCount: number) {
  document.body.replaceChildren();
  const pic = await picture();
  const strokes = randomStrokes(count, rng(count));
  const sc = scene(strokes, pic);
  const ctxOf = (c: HTMLCanvasElement) => c.getContext('2d') as CanvasRenderingContext2D;

  // Layered painting.
  const layers = {
    base: ctxOf(canvas(w, h, 1)),
    live: canvas(w, h, 2).getContext('2d', LIVE_CONTEXT) as CanvasRenderingContext2D,
    text: ctxOf(canvas(w, h, 3)),
  };
  const painter = new LayeredPainter(layers);
  painter.resize(w, h);
  painter.show(sc);
  flush(layers.base);
  const path = penPath(moveCount);
  const live: Stroke = { by: 'me', page: 0, color: 'ink', width: 0.0025, points: [] };
  const layered: number[] = [];
  const framed: number[] = [];
  for (const [i, [x, y]] of path.entries()) {
    // Every other move waits for a frame first, as a real pen's moves do, so
    // the cost of handing the buffers to the compositor is counted too.
    const inFrame = i % 2 === 1;
    if (inFrame) await new Promise((r) => requestAnimationFrame(r));
    const t0 = performance.now();
    live.points.push(x, y);
    painter.setLive(live);
    flush(layers.live);
    (inFrame ? framed : layered).push(performance.now() - t0);
  }

  // The live buffer against a fresh drawing of the same stroke.
  const fresh = ctxOf(canvas(w, h, 0));
  fresh.lineCap = 'round';
  fresh.lineJoin = 'round';
  paintStroke(fresh, live, 'dark', w, h);
  const liveExact = compare(layers.live, fresh, w, h);

  // Same picture on one buffer, to compare pixels.
  const whole = ctxOf(canvas(w, h, 0));
  paintPage(whole, sc, live);
  const composed = ctxOf(canvas(w, h, 0));
  composed.drawImage(layers.base.canvas, 0, 0);
  composed.drawImage(layers.live.canvas, 0, 0);
  composed.drawImage(layers.text.canvas, 0, 0);
  const pixels = compare(whole, composed, w, h);

  // A plain full redraw per move, on one buffer.
  document.body.replaceChildren();
  const single = ctxOf(canvas(w, h, 1));
  const full: number[] = [];
  const live2: Stroke = { ...live, points: [] };
  const fullMoves = Math.min(moveCount, count >= 10_000 ? 20 : count >= 1_000 ? 60 : 150);
  for (const [x, y] of path.slice(0, fullMoves)) {
    const t0 = performance.now();
    live2.points.push(x, y);
    paintPage(single, sc, live2);
    flush(single);
    full.push(performance.now() - t0);
  }
  document.body.replaceChildren();
  return {
    strokes: count,
    layered: {
      p50: median(layered),
      p95: p95(layered),
      max: Math.max(...layered),
      n: layered.length,
    },
    framed: { p50: median(framed), p95: p95(framed), max: Math.max(...framed), n: framed.length },
    full: { p50: median(full), p95: p95(full), max: Math.max(...full), n: full.length },
    pixels,
    liveExact,
  };
}

// End to end: pen-up on one page to the stroke painted on another page.
let session: BoardSession | null = null;
let painted = new Map<string, number>();
let received = new Map<string, number>();

function join(
  url: string,
  documentName: string,
  ticket: string,
  w: number,
  h: number,
  paints: boolean,
) {
  document.body.replaceChildren();
  session = openBoard({
    url,
    document: documentName,
    ticket,
    refreshTicket: () => Promise.resolve(ticket),
  });
  // The drawing screen's own repaint waits for its next render, as on the
  // board; the other screen paints through the real canvas.
  if (paints) {
    paintsOf(session.state, w, h, (by, arrived, at) => {
      received.set(by, arrived);
      painted.set(by, at);
    });
  }
}

/** Fills the page with `count` strokes in one change, as a busy board that was joined. */
function fill(count: number) {
  const doc = session?.state.doc as Y.Doc;
  const strokes = randomStrokes(count, rng(count)).map((s, i) => ({ ...s, by: `fill${i}` }));
  doc.transact(() => strokesOf(doc).push(strokes), LOCAL);
}

function strokeCount(): number {
  return session ? strokesOf(session.state.doc).length : 0;
}

function isLive(): boolean {
  return session?.state.link === 'live' && session.provider.isSynced;
}

function penUp(start: number): number {
  const doc = session?.state.doc as Y.Doc;
  const [stroke] = randomStrokes(1, rng(start)).map((s) => ({ ...s, by: `s${start}` }));
  const at = performance.timeOrigin + performance.now();
  doc.transact(() => strokesOf(doc).push([stroke]), LOCAL);
  return at;
}

function takePainted(): Record<string, number> {
  const out = Object.fromEntries(painted);
  painted = new Map();
  return out;
}

function takeReceived(): Record<string, number> {
  const out = Object.fromEntries(received);
  received = new Map();
  return out;
}

/** A stroke from another participant, and this screen's own, on a page of `count` strokes. */
function remoteStrokes(count: number, w: number, h: number, rounds: number) {
  const fresh = (i: number) => randomStrokes(1, rng(1_000_000 + i))[0] as Stroke;
  return remote(randomStrokes(count, rng(count)), fresh, w, h, rounds);
}

Object.assign(window, {
  bench: {
    moves,
    join,
    fill,
    strokeCount,
    isLive,
    penUp,
    takePainted,
    takeReceived,
    remoteStrokes,
  },
});
