// Benchmark of the board on a real call wall: a stroke another participant draws, from the moment
// it enters that participant's copy of the document to the first frame in which the wall's base
// layer shows it, on a page already holding 100, 1,000 and 10,000 strokes. The real interface on
// a 1920×1080 wall, the real local stack (board server on loopback), the participant in Node.
//
//   npx tsx tests/bench/board-wall-bench.ts [rounds=40]
//
// The wall looks for the stroke once per frame (requestAnimationFrame and a 5×5 read of the base
// layer where it lands), so a figure includes the wait for the frame that presents it. The busy
// strokes keep to the left four fifths of the page and the measured ones to the right fifth, so a
// busy stroke is never taken for a measured one. It starts the local stack on its default ports:
// no other stack may run at the same time. It never fails on a number: it prints what it measured
// and writes it to board-wall-bench.json in the artifacts.
import { writeFileSync } from 'node:fs';
import { strokesOf, type Stroke } from '@corvane/board/model';
import { randomStrokes, rng } from '../../packages/board/testing/random.ts';
import type { Page } from 'playwright-core';
import {
  DEFAULT_PORTS,
  joinAsScreen,
  openBoard,
  startTestStack,
} from '../../services/src/testing/index.ts';
import { artifact, launchBrowser, serveInterface } from '../e2e/support/browser.ts';
import { enrolScreen, openSignedIn } from '../e2e/support/call.ts';
import { loadAverage, sleep, summary } from './figures.ts';

const ROUNDS = Number(process.argv[2] ?? 40);
const SIZES = [100, 1_000, 10_000];
const WALL = { width: 1920, height: 1080 };

/** The n-th measured stroke: a short dash in the right fifth, each in a place of its own. */
function dashAt(n: number): { stroke: Stroke; at: [number, number] } {
  if (n >= 6 * 45) throw new Error('no free place left for another dash');
  const x = 0.84 + (n % 6) * 0.025;
  const y = 0.04 + Math.floor(n / 6) * 0.02;
  return {
    stroke: { by: 'bench', page: 0, color: 'ink', width: 0.004, points: [x, y, x + 0.01, y] },
    at: [x + 0.005, y],
  };
}

type Watched = Window & { benchSeen?: Promise<number> };

/** Starts looking for paint at a board fraction on the wall's base layer, frame by frame. */
function arm(p: Page, at: [number, number]): Promise<void> {
  return p.evaluate(([x, y]) => {
    const canvas = document.querySelector<HTMLCanvasElement>('canvas[data-layer="base"]')!;
    const ctx = canvas.getContext('2d')!;
    const px = Math.round(x * canvas.width) - 2;
    const py = Math.round(y * canvas.height) - 2;
    const painted = () => ctx.getImageData(px, py, 5, 5).data.some((v, i) => i % 4 === 3 && v > 0);
    // A place painted already would be seen at once and give a figure of nothing.
    if (painted()) throw new Error(`the wall has paint at ${x}, ${y} before the stroke`);
    (window as Watched).benchSeen = new Promise<number>((done) => {
      const look = () => {
        if (painted()) done(performance.timeOrigin + performance.now());
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
  }, at);
}

const seen = (p: Page, limitMs: number): Promise<number> =>
  p.evaluate(
    (limit) =>
      Promise.race([
        (window as Watched).benchSeen!,
        new Promise<number>((_, fail) =>
          setTimeout(() => fail(new Error('the stroke was never shown')), limit),
        ),
      ]),
    limitMs,
  );

/**
 * The page's clock minus this process's. Both count from the wall clock, but each from its own
 * origin and at its own pace, so they can be some milliseconds apart; the quickest of a few round
 * trips gives the difference to within half that trip.
 */
async function clockOffset(p: Page): Promise<number> {
  let best = { trip: Infinity, offset: 0 };
  for (let i = 0; i < 7; i++) {
    const before = performance.timeOrigin + performance.now();
    const page = await p.evaluate(() => performance.timeOrigin + performance.now());
    const after = performance.timeOrigin + performance.now();
    if (after - before < best.trip)
      best = { trip: after - before, offset: page - (before + after) / 2 };
  }
  return best.offset;
}

/** The longest main-thread task on the wall since the last call. */
async function longestTask(p: Page): Promise<number> {
  return p.evaluate(() => {
    const w = window as Window & { benchLong?: { longest: number } };
    if (!w.benchLong) {
      const state = { longest: 0 };
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) state.longest = Math.max(state.longest, e.duration);
      }).observe({ type: 'longtask' });
      w.benchLong = state;
    }
    const longest = w.benchLong.longest;
    w.benchLong.longest = 0;
    return longest;
  });
}

const stack = await startTestStack({ ports: DEFAULT_PORTS });
const site = await serveInterface();
const browser = await launchBrowser();
const results: Record<string, unknown>[] = [];
try {
  const secret = await enrolScreen(stack.apiBase, () => stack.admin.mintCode());
  const { page: wall } = await openSignedIn(browser, site.url, secret, WALL);
  // tsx keeps function names with a helper the page doesn't have; the watcher needs it.
  await wall.evaluate('globalThis.__name ??= (f) => f');
  const before = new Set(stack.admin.meetings().map((m) => m.code));
  await wall.getByRole('button', { name: 'Start a meeting now' }).click();
  await wall.locator('.dock').waitFor({ timeout: 30_000 });
  const code = stack.admin.meetings().find((m) => !before.has(m.code))?.code;
  if (!code) throw new Error('the new meeting is not listed');
  await wall.locator('.call-stage [role="status"][title="Live"]').waitFor({ timeout: 30_000 });

  const { credential, join } = await joinAsScreen(stack, code);
  const peer = await openBoard(stack, credential, join);
  const next = rng(7);
  let onPage = 0;
  let dash = 0;
  await longestTask(wall);
  for (const size of SIZES) {
    const busy = randomStrokes(size - onPage, next, 0.78);
    // In parts, as people draw them: one message for thousands would pass the server's size limit.
    for (let i = 0; i < busy.length; i += 500) {
      peer.doc.transact(() => strokesOf(peer.doc).push(busy.slice(i, i + 500)));
    }
    onPage = size;
    // The first dash after the busy strokes shows once the wall has taken them all in.
    const first = dashAt(dash++);
    await arm(wall, first.at);
    peer.doc.transact(() => strokesOf(peer.doc).push([first.stroke]));
    await seen(wall, 120_000);
    await sleep(2000);
    await longestTask(wall);

    const load = loadAverage();
    const offset = await clockOffset(wall);
    const delays: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      const { stroke, at } = dashAt(dash++);
      await arm(wall, at);
      const drawn = performance.timeOrigin + performance.now();
      peer.doc.transact(() => strokesOf(peer.doc).push([stroke]));
      delays.push((await seen(wall, 30_000)) - offset - drawn);
      // About four strokes a second, as several people writing at once.
      await sleep(250);
    }
    const longest = await longestTask(wall);
    const figure = { strokes: size, ...summary(delays), longestTaskMs: longest, load, offset };
    results.push(figure);
    console.log(
      `${size} strokes: stroke from another participant to shown on the wall ` +
        `p50 ${figure.p50.toFixed(1)} ms, p95 ${figure.p95.toFixed(1)} ms, max ${figure.max.toFixed(1)} ms ` +
        `(n=${delays.length}, clocks ${offset.toFixed(1)} ms apart); longest main-thread task ${longest > 0 ? `${longest.toFixed(0)} ms` : 'under 50 ms'}; ` +
        `load ${load}`,
    );
  }
  peer.destroy();
} finally {
  await browser.close();
  await site.close();
  await stack.stop();
}
writeFileSync(
  artifact('board-wall-bench.json'),
  JSON.stringify({ wall: WALL, rounds: ROUNDS, results }, null, 2),
);
process.exit(0);
