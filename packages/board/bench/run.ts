// Board benchmarks in real Chromium (headless, software rendering):
//   npx tsx packages/board/bench/run.ts
// 1. Time per pointer move while drawing on a 3840x2160 buffer with 100, 1,000
//    and 10,000 strokes on the page: layered painting against a plain full
//    redraw, measured in the same run, each including the raster flush.
// 2. Pen-up on one screen to the stroke painted by the real BoardCanvas on
//    another, through a Hocuspocus board server on loopback, on an empty page
//    and on one of 10,000 strokes.
// 3. A stroke from another participant, and this screen's own pen-up, painted
//    by the real BoardCanvas on a page of 100, 1,000 and 10,000 strokes.
// 4. Bytes one stroke adds to the document.
// `--quick` measures 10,000 strokes only; `--moves-only`, `--remote-only` and
// `--latency-only` run one part.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build } from 'vite';
import * as Y from 'yjs';
import { startBoardServer } from '../testing/server.ts';
import { strokesOf } from '../src/model.ts';

const here = dirname(fileURLToPath(import.meta.url));
const W = 3840;
const H = 2160;

interface Timing {
  p50: number;
  p95: number;
  max: number;
  n: number;
}
interface RemoteResult {
  strokes: number;
  remote: Timing;
  own: Timing;
  /** Pointer moves through the canvas's handlers, one in ten behind an arriving stroke. */
  penMoves: Timing;
  /** Frame to frame while drawing. */
  frames: Timing;
  /** Undo of this screen's newest stroke. */
  undone: Timing;
  /** Another participant's removal of a stroke from the middle of the page, until shown. */
  removed: Timing;
  /** The longest gap between frames while each such removal was drawn. */
  removalFrames: Timing;
  /** The base buffer at the end against one drawing of the page. */
  pixels: { differing: number; maxDiff: number; total: number };
  /** Longest main-thread task the browser reported (it reports those over 50 ms). */
  longest: number;
}
interface MoveResult {
  strokes: number;
  layered: Timing;
  framed: Timing;
  full: Timing;
  pixels: { differing: number; maxDiff: number; total: number };
  liveExact: { differing: number; maxDiff: number; total: number };
}

async function bundle(): Promise<string> {
  const out = await build({
    configFile: false,
    logLevel: 'silent',
    // React's production build, as the app ships it.
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      write: false,
      minify: false,
      lib: { entry: join(here, 'page.ts'), formats: ['iife'], name: 'boardBench' },
    },
  });
  const result = Array.isArray(out) ? out[0] : out;
  const chunk = (result as { output: { type: string; code?: string }[] }).output.find(
    (o) => o.type === 'chunk',
  );
  if (!chunk?.code) throw new Error('bundle failed');
  return chunk.code;
}

async function newPage(browser: Browser, code: string): Promise<Page> {
  // Each screen in its own context, so each gets its own renderer process.
  const context = await browser.newContext({
    viewport: { width: W, height: H },
    deviceScaleFactor: 1,
  });
  const page = await context.newPage();
  await page.setContent('<!doctype html><html><body style="margin:0"></body></html>');
  await page.addScriptTag({ content: code });
  return page;
}

const pct = (list: number[], q: number) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * q))] as number;
};

function bytesPerStroke() {
  const rows: { points: number; update: number; growth: number }[] = [];
  for (const pointCount of [1, 20, 60, 200]) {
    const doc = new Y.Doc();
    // Warm the document so the figure is for one more stroke, not the first.
    for (let i = 0; i < 20; i++) {
      strokesOf(doc).push([
        { by: 'PA_warm', page: 0, color: 'ink', width: 0.0025, points: [0.1, 0.1] },
      ]);
    }
    const before = Y.encodeStateAsUpdate(doc).length;
    let update = 0;
    doc.once('update', (u: Uint8Array) => (update = u.length));
    const points: number[] = [];
    let x = 0.2;
    let y = 0.3;
    for (let i = 0; i < pointCount; i++) {
      x += 0.0031 * Math.cos(i / 9);
      y += 0.0027 * Math.sin(i / 7);
      points.push(x, y);
    }
    strokesOf(doc).push([{ by: 'PA_7xk2mq9r4t', page: 0, color: 'ink', width: 0.0025, points }]);
    rows.push({ points: pointCount, update, growth: Y.encodeStateAsUpdate(doc).length - before });
  }
  return rows;
}

function artifact(): string {
  const outDir = resolve(process.env.CORVANE_ARTIFACTS ?? '.cache/artifacts');
  mkdirSync(outDir, { recursive: true });
  return join(outDir, 'board-bench.json');
}

type BoardServer = Awaited<ReturnType<typeof startBoardServer>>;
type Bench = Record<string, (...args: never[]) => unknown>;
const call = <T>(p: Page, name: string, ...args: unknown[]): Promise<T> =>
  p.evaluate(
    ([n, a]) =>
      (window as unknown as { bench: Bench }).bench[n as string]?.(...(a as never[])) as T,
    [name, args] as const,
  ) as Promise<T>;

/**
 * Pen-up on one screen to the stroke painted by the real canvas on another,
 * through the board server, on a page that already holds `count` strokes.
 */
async function penUpLatency(
  browser: Browser,
  code: string,
  server: BoardServer,
  atServer: Map<string, number>,
  count: number,
): Promise<Timing> {
  const a = await newPage(browser, code);
  const b = await newPage(browser, code);
  const name = `bench-latency-${count}`;
  for (const p of [a, b]) {
    await call(p, 'join', server.url, name, server.issue('host'), W, H, p === b);
  }
  const ready = async (p: Page) =>
    (await call<boolean>(p, 'isLive')) && (await call<number>(p, 'strokeCount')) === count;
  if (count > 0) await call(a, 'fill', count);
  for (let i = 0; i < 400 && !((await ready(a)) && (await ready(b))); i++) {
    await new Promise((r) => setTimeout(r, 25));
  }
  if (!(await ready(b))) throw new Error(`the other screen never held the ${count} strokes`);
  // Let the first drawing of the busy page finish before timing.
  await new Promise((r) => setTimeout(r, 1000));
  await call(b, 'takePainted');
  await call(b, 'takeReceived');
  const sent: number[] = [];
  // About six strokes a second: quick writing, with time for each screen to
  // paint one stroke before the next arrives.
  const rounds = 100;
  for (let i = 0; i < rounds; i++) {
    sent.push(await call<number>(a, 'penUp', i + 1));
    await new Promise((r) => setTimeout(r, 150));
  }
  await new Promise((r) => setTimeout(r, 2000));
  const painted = await call<Record<string, number>>(b, 'takePainted');
  const received = await call<Record<string, number>>(b, 'takeReceived');
  await a.context().close();
  await b.context().close();
  const arrival = sent.map((t, i) => (received[`s${i + 1}`] ?? NaN) - t);
  const toServer = sent.map((t, i) => (atServer.get(`${name}/s${i + 1}`) ?? NaN) - t);
  const latency = sent.map((t, i) => {
    const at = painted[`s${i + 1}`];
    if (at === undefined) throw new Error(`stroke ${i + 1} never painted on the other screen`);
    return at - t;
  });
  const lat = {
    p50: pct(latency, 0.5),
    p95: pct(latency, 0.95),
    max: Math.max(...latency),
    n: rounds,
  };
  console.log(
    `${count} strokes: pen-up to the board server p50 ${pct(toServer, 0.5).toFixed(1)} ms, ` +
      `p95 ${pct(toServer, 0.95).toFixed(1)} ms; arrived on another screen (before painting) ` +
      `p50 ${pct(arrival, 0.5).toFixed(1)} ms, p95 ${pct(arrival, 0.95).toFixed(1)} ms; ` +
      `painted there p50 ${lat.p50.toFixed(1)} ms, p95 ${lat.p95.toFixed(1)} ms, max ${lat.max.toFixed(1)} ms (n=${rounds})`,
  );
  return lat;
}

async function main() {
  const code = await bundle();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // Two screens share one browser here; neither may be treated as a
      // background tab, or the one behind would be slowed down on purpose.
      '--disable-renderer-backgrounding',
      '--disable-background-timer-throttling',
      '--disable-backgrounding-occluded-windows',
    ],
  });
  // When each stroke reached the server, by document and author tag.
  const atServer = new Map<string, number>();
  const server = await startBoardServer({
    onChange: (name, doc) => {
      const at = performance.timeOrigin + performance.now();
      // Pen-ups add one stroke at the end: reading the tail keeps a busy page
      // from slowing the server down in the benchmark's own process.
      const strokes = strokesOf(doc);
      for (const s of strokes.slice(Math.max(0, strokes.length - 4)) as { by: string }[]) {
        if (!atServer.has(`${name}/${s.by}`)) atServer.set(`${name}/${s.by}`, at);
      }
    },
  });
  try {
    const page = await newPage(browser, code);
    const moves: MoveResult[] = [];
    // A first round warms up the JIT and the raster caches; it is not reported.
    // With one `--<part>-only` flag, the other parts are skipped.
    const skip = (part: string) =>
      ['--moves-only', '--remote-only', '--latency-only'].some((f) => process.argv.includes(f)) &&
      !process.argv.includes(`--${part}-only`);
    const counts = skip('moves')
      ? []
      : process.argv.includes('--quick')
        ? [10_000]
        : [0, 100, 1_000, 10_000];
    for (const count of counts) {
      const r = await call<MoveResult>(page, 'moves', count || 100, W, H, 300);
      if (count === 0) continue;
      moves.push(r);
      console.log(
        `${count} strokes: layered p95 ${r.layered.p95.toFixed(2)} ms (p50 ${r.layered.p50.toFixed(2)}), ` +
          `after a frame p95 ${r.framed.p95.toFixed(2)} ms (p50 ${r.framed.p50.toFixed(2)}), ` +
          `full redraw p95 ${r.full.p95.toFixed(2)} ms (p50 ${r.full.p50.toFixed(2)}, n=${r.full.n}), ` +
          `layers vs one buffer: ${r.pixels.differing}/${r.pixels.total} pixels differ (max ${r.pixels.maxDiff}/255), ` +
          `live buffer vs fresh stroke: ${r.liveExact.differing} differ (max ${r.liveExact.maxDiff})`,
      );
    }

    const remotes: RemoteResult[] = [];
    const remoteCounts = skip('remote')
      ? []
      : process.argv.includes('--quick')
        ? [10_000]
        : [100, 1_000, 10_000];
    for (const count of remoteCounts) {
      const r = await call<RemoteResult>(page, 'remoteStrokes', count, W, H, 20);
      remotes.push(r);
      console.log(
        `${count} strokes, BoardCanvas: another participant's stroke painted p50 ${r.remote.p50.toFixed(1)} ms, ` +
          `p95 ${r.remote.p95.toFixed(1)} ms; own pen-up painted p50 ${r.own.p50.toFixed(1)} ms, ` +
          `p95 ${r.own.p95.toFixed(1)} ms (n=${r.remote.n}); own newest stroke undone p50 ` +
          `${r.undone.p50.toFixed(1)} ms, p95 ${r.undone.p95.toFixed(1)} ms (n=${r.undone.n}); ` +
          `a stroke in the middle removed by another participant p50 ` +
          `${r.removed.p50.toFixed(1)} ms, p95 ${r.removed.p95.toFixed(1)} ms (n=${r.removed.n}), ` +
          `longest frame gap meanwhile p50 ${r.removalFrames.p50.toFixed(1)} ms, max ${r.removalFrames.max.toFixed(1)} ms; ` +
          `pen moves with strokes arriving p50 ${r.penMoves.p50.toFixed(1)} ms, p95 ${r.penMoves.p95.toFixed(1)} ms, ` +
          `max ${r.penMoves.max.toFixed(1)} ms (n=${r.penMoves.n}), frame to frame while drawing ` +
          `p50 ${r.frames.p50.toFixed(1)} ms, p95 ${r.frames.p95.toFixed(1)} ms; ` +
          `longest task ${r.longest > 0 ? `${r.longest.toFixed(0)} ms` : 'under 50 ms'}; ` +
          `base vs one drawing: ${r.pixels.differing}/${r.pixels.total} pixels differ (max ${r.pixels.maxDiff}/255)`,
      );
    }
    await page.close();
    if (skip('latency')) {
      writeFileSync(artifact(), JSON.stringify({ buffer: [W, H], moves, remotes }, null, 2));
      return;
    }

    // Pen-up to painted elsewhere, on an empty page and on a busy one.
    const latencies: (Timing & { strokes: number })[] = [];
    const latencyCounts = process.argv.includes('--quick') ? [10_000] : [0, 10_000];
    for (const count of latencyCounts) {
      const lat = await penUpLatency(browser, code, server, atServer, count);
      latencies.push({ strokes: count, ...lat });
    }

    const bytes = bytesPerStroke();
    for (const r of bytes) {
      console.log(
        `stroke of ${r.points} points: update ${r.update} bytes, document grows ${r.growth} bytes`,
      );
    }
    writeFileSync(
      artifact(),
      JSON.stringify({ buffer: [W, H], moves, remotes, latency: latencies, bytes }, null, 2),
    );
  } finally {
    await server.stop();
    await browser.close();
  }
}

await main();
