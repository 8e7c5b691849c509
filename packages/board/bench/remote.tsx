// Runs inside Chromium: the real `BoardCanvas` on a busy page, timed from a
// document change (a stroke from another participant, or this screen's own
// pen-up) to the base buffer flushed with it painted.
import { createRoot, type Root } from 'react-dom/client';
import * as Y from 'yjs';
import { BoardCanvas } from '../src/canvas/BoardCanvas.tsx';
import { LOCAL, type BoardDoc } from '../src/connection.ts';
import { paintStroke, prepare } from '../src/canvas/paint.ts';
import { erasableOf, onPage, readStrokes, strokesOf, textsOf, type Stroke } from '../src/model.ts';
import { compare } from './pixels.ts';

interface Timing {
  p50: number;
  p95: number;
  max: number;
  n: number;
}

function timing(list: number[]): Timing {
  const s = [...list].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(s.length * q))] as number;
  return { p50: at(0.5), p95: at(0.95), max: s.at(-1) as number, n: s.length };
}

/** The next task: everything queued by the change (React's render, the paint) has run. */
const nextTask = () =>
  new Promise<void>((done) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done();
    channel.port2.postMessage(0);
  });
const nextFrame = () => new Promise<number>((done) => requestAnimationFrame(done));

/** The real canvas on `board`, alone on the page, at w×h. */
function mountCanvas(board: BoardDoc, w: number, h: number): { host: HTMLElement; root: Root } {
  document.body.replaceChildren();
  const host = document.createElement('div');
  host.style.cssText = `position:absolute;left:0;top:0;width:${w}px;height:${h}px`;
  document.body.appendChild(host);
  const root: Root = createRoot(host);
  root.render(
    <BoardCanvas board={board} by="me" page={0} onTurn={() => {}} canDraw isHost={false} />,
  );
  return { host, root };
}

export async function remote(
  strokes: Stroke[],
  fresh: (i: number) => Stroke,
  w: number,
  h: number,
  rounds: number,
) {
  const doc = new Y.Doc();
  strokesOf(doc).push(strokes);
  textsOf(doc).push([
    { by: 'b', page: 0, color: 'ink', x: 0.05, y: 0.05, size: 0.055, text: 'Quarterly plan' },
  ]);
  // Another participant's copy: its strokes reach this one as encoded updates.
  const peer = new Y.Doc();
  Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
  // One undo step per stroke: undo takes back this screen's newest stroke.
  const undo = new Y.UndoManager(erasableOf(doc), {
    trackedOrigins: new Set([LOCAL]),
    captureTimeout: 0,
  });
  const board: BoardDoc = { doc, undo, link: 'live', locked: false };
  const { host, root } = mountCanvas(board, w, h);
  await nextFrame();
  await nextFrame();
  const base = host.querySelector('canvas[data-layer="base"]') as HTMLCanvasElement;
  const ctx = base.getContext('2d') as CanvasRenderingContext2D;
  ctx.getImageData(0, 0, 1, 1);

  let longest = 0;
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longest = Math.max(longest, e.duration);
  });
  observer.observe({ type: 'longtask' });

  const time = async (change: () => void): Promise<number> => {
    await nextFrame();
    const t0 = performance.now();
    change();
    await nextTask();
    ctx.getImageData(0, 0, 1, 1);
    return performance.now() - t0;
  };

  /** The next stroke another participant draws, as the update that brings it. */
  const peerStroke = (i: number): Uint8Array => {
    let update: Uint8Array | null = null;
    peer.once('update', (u: Uint8Array) => (update = u));
    strokesOf(peer).push([fresh(i)]);
    return update as unknown as Uint8Array;
  };

  // Drawing through the canvas's own handlers while strokes arrive: a move
  // that comes in while another participant's stroke is being handled waits
  // for it, so each such move is timed from the stroke's arrival.
  const surface = host.querySelector('[data-testid="board-surface"]') as HTMLElement;
  const live = (host.querySelector('canvas[data-layer="live"]') as HTMLCanvasElement).getContext(
    '2d',
  ) as CanvasRenderingContext2D;
  const pointer = (type: string, i: number) =>
    surface.dispatchEvent(
      new PointerEvent(type, {
        pointerId: 7,
        bubbles: true,
        clientX: w * (0.1 + (0.8 * i) / 300),
        clientY: h * (0.5 + 0.2 * Math.sin((i / 300) * 12)),
      }),
    );
  const penMoves: number[] = [];
  // Frame to frame while drawing: how long the main thread takes per frame.
  const frames: number[] = [];
  pointer('pointerdown', 0);
  let last = await nextFrame();
  for (let i = 1; i <= 300; i++) {
    const at = await nextFrame();
    frames.push(at - last);
    last = at;
    const t0 = performance.now();
    if (i % 10 === 5) {
      // The stroke's message is handled (and painted) in a task before the move's.
      Y.applyUpdate(doc, peerStroke(1_000 + i), 'server');
      await nextTask();
    }
    pointer('pointermove', i);
    live.getImageData(0, 0, 1, 1);
    penMoves.push(performance.now() - t0);
  }
  pointer('pointerup', 300);
  await nextFrame();

  const fromPeer: number[] = [];
  const own: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const update = peerStroke(2 * i);
    fromPeer.push(await time(() => Y.applyUpdate(doc, update, 'server')));
    own.push(await time(() => doc.transact(() => strokesOf(doc).push([fresh(2 * i + 1)]), LOCAL)));
    // Keep the peer's copy in step, so its next update holds one stroke only.
    Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc, Y.encodeStateVector(peer)));
  }

  // Taking strokes away: this screen's undo (its newest stroke, among the
  // page's last few), and another participant removing one from the middle.
  // A removal that far back is drawn in the background and shown with one
  // whole copy onto the base buffer: that copy is when it shows.
  const shown = { at: 0 };
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (
    this: CanvasRenderingContext2D,
    ...args: unknown[]
  ) {
    if (this === ctx && this.globalCompositeOperation === 'copy') shown.at = performance.now();
    return (drawImage as (...a: unknown[]) => void).apply(this, args);
  };
  const undone: number[] = [];
  const removed: number[] = [];
  /** The longest gap between two frames while a removal was drawn in the background. */
  const removalFrames: number[] = [];
  for (let i = 0; i < Math.min(rounds, 10); i++) {
    undone.push(await time(() => undo.undo()));
    let update: Uint8Array | null = null;
    peer.once('update', (u: Uint8Array) => (update = u));
    strokesOf(peer).delete(Math.floor(strokesOf(peer).length / 2), 1);
    shown.at = 0;
    const first = await time(() => Y.applyUpdate(doc, update as Uint8Array, 'server'));
    const t0 = performance.now() - first;
    let gap = 0;
    let last = performance.now();
    while (shown.at === 0 && performance.now() - t0 < 20_000) {
      const at = await nextFrame();
      gap = Math.max(gap, at - last);
      last = at;
    }
    ctx.getImageData(0, 0, 1, 1);
    removed.push(shown.at === 0 ? first : performance.now() - t0);
    removalFrames.push(gap);
    Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc, Y.encodeStateVector(peer)));
  }
  CanvasRenderingContext2D.prototype.drawImage = drawImage;
  await nextFrame();
  observer.disconnect();

  // The base buffer after all of it, against one drawing of what the page holds.
  const whole = document.createElement('canvas');
  whole.width = w;
  whole.height = h;
  const wctx = whole.getContext('2d') as CanvasRenderingContext2D;
  prepare(wctx);
  for (const s of onPage(readStrokes(doc), 0)) paintStroke(wctx, s, 'dark', w, h);
  const pixels = compare(ctx, wctx, w, h);

  root.unmount();
  document.body.replaceChildren();
  return {
    strokes: strokes.length,
    remote: timing(fromPeer),
    own: timing(own),
    undone: timing(undone),
    removed: timing(removed),
    removalFrames: timing(removalFrames),
    penMoves: timing(penMoves),
    frames: timing(frames),
    longest,
    pixels,
  };
}

/**
 * The real canvas on a board session's document, telling when each stroke
 * with a new author tag arrived and when the base buffer held it painted.
 */
export function paintsOf(
  board: BoardDoc,
  w: number,
  h: number,
  seen: (by: string, arrived: number, painted: number) => void,
): void {
  const { host } = mountCanvas(board, w, h);
  const strokes = strokesOf(board.doc);
  // Registered after the canvas's own observer: by the next task the canvas
  // has rendered, and its layout effect painted, the change. Only what the
  // change inserted is read, so a busy page adds nothing to the figure.
  const watch = (events: Y.YEvent<Y.AbstractType<unknown>>[]) => {
    const arrived = performance.timeOrigin + performance.now();
    const fresh: string[] = [];
    for (const e of events) {
      if (e.target !== strokes) continue;
      for (const d of e.changes.delta) {
        for (const s of (d.insert ?? []) as { by: string }[]) fresh.push(s.by);
      }
    }
    if (fresh.length === 0) return;
    void nextTask().then(() => {
      const base = host.querySelector('canvas[data-layer="base"]') as HTMLCanvasElement;
      (base.getContext('2d') as CanvasRenderingContext2D).getImageData(0, 0, 1, 1);
      const painted = performance.timeOrigin + performance.now();
      for (const by of fresh) seen(by, arrived, painted);
    });
  };
  strokes.observeDeep(watch);
}
