// Benchmark of the idle home screen of a wall screen, which runs all day: the CPU time of the
// whole browser engine (every Chromium process) over a stretch of idle seconds, and the page's
// memory across one hour of simulated 30-second ticks (the page's clock is sped up; the
// heartbeats and profile loads still go to the real local room service).
//
//   xvfb-run -a npx tsx tests/bench/idle-home.ts [idle-seconds=60] [simulated-minutes=60]
//
// It also notes the scripts the page fetched before the home screen showed (bytes as served and
// gzipped at level 9).
//
// It starts the local stack on its default ports (the built interface talks to those), so no
// other stack may run at the same time. Goals: under 0.3 % of one core; no memory growth.
//
// The same browser then idles as long on an empty page of the same colour, which is the floor
// the engine costs by itself; each figure is split by the engine's process kinds, and the home
// page's own work (script, style, layout) is counted over the idle stretch.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { gzipSync } from 'node:zlib';
import { join } from 'node:path';
import type { CDPSession, Page } from 'playwright-core';
import { DEFAULT_PORTS, enrolScreen, startTestStack } from '../../services/src/testing/index.ts';
import { artifact, launchBrowser, serveInterface } from '../e2e/support/browser.ts';
import { descendants, processes } from '../e2e/support/procs.ts';
import { loadAverage } from './figures.ts';

const IDLE_SECONDS = Number(process.argv[2] ?? 60);
const SIMULATED_MINUTES = Number(process.argv[3] ?? 60);

/** The engine's process kind: its `--type` (with the utility's service), "browser" without one. */
function kindOf(pid: number): string {
  try {
    // The engine rewrites its command line as one text, so the words are split at spaces too.
    const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
    const type = args.find((a) => a.startsWith('--type='))?.slice(7);
    const sub = args
      .find((a) => a.startsWith('--utility-sub-type='))
      ?.split('.')
      .at(-1);
    return type ? (sub ? `${type}:${sub}` : type) : 'browser';
  } catch {
    return 'gone';
  }
}

interface EngineCpu {
  seconds: number;
  processes: number;
  byKind: Record<string, number>;
}

/** CPU seconds so far of the Chromium processes under this one (the engine and its helpers). */
function engineCpuSeconds(): EngineCpu {
  const all = processes();
  const ours = descendants(all, process.pid);
  const out: EngineCpu = { seconds: 0, processes: 0, byKind: {} };
  for (const pid of ours) {
    const p = all.get(pid);
    if (p && /chrom/i.test(p.comm)) {
      const kind = kindOf(pid);
      out.seconds += p.cpu;
      out.processes += 1;
      out.byKind[kind] = (out.byKind[kind] ?? 0) + p.cpu;
    }
  }
  return out;
}

/** Percent of one core over `elapsed` seconds, in total and by process kind. */
function share(before: EngineCpu, after: EngineCpu, elapsed: number) {
  const pct = (s: number) => +((s / elapsed) * 100).toFixed(2);
  const byKind: Record<string, number> = {};
  for (const [kind, s] of Object.entries(after.byKind)) {
    const d = s - (before.byKind[kind] ?? 0);
    if (d > 0) byKind[kind] = pct(d);
  }
  return {
    cpuSeconds: +(after.seconds - before.seconds).toFixed(3),
    percent: pct(after.seconds - before.seconds),
    byKind,
  };
}

// The page's own work counters from the engine (Performance.getMetrics).
const WORK = [
  'TaskDuration',
  'ScriptDuration',
  'RecalcStyleCount',
  'RecalcStyleDuration',
  'LayoutCount',
  'LayoutDuration',
] as const;

async function work(cdp: CDPSession): Promise<Record<string, number>> {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
}

function workBetween(a: Record<string, number>, b: Record<string, number>, elapsed: number) {
  // Durations as milliseconds per minute, counts per minute.
  return Object.fromEntries(
    WORK.map((name) => {
      const d = ((b[name] ?? 0) - (a[name] ?? 0)) * (60 / elapsed);
      return [
        `${name}PerMinute`,
        +(name.endsWith('Duration') ? d * 1000 : d).toFixed(name.endsWith('Duration') ? 2 : 1),
      ];
    }),
  );
}

/** Idles `page` for IDLE_SECONDS: the engine's CPU and the page's own work over that stretch. */
async function idle(page: Page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.waitForTimeout(3_000);
  const w0 = await work(cdp);
  const cpu0 = engineCpuSeconds();
  const t0 = Date.now();
  await page.waitForTimeout(IDLE_SECONDS * 1000);
  const elapsed = (Date.now() - t0) / 1000;
  const cpu1 = engineCpuSeconds();
  const w1 = await work(cdp);
  await cdp.detach();
  return {
    elapsed,
    processes: cpu1.processes,
    ...share(cpu0, cpu1, elapsed),
    page: workBetween(w0, w1, elapsed),
  };
}

async function heap(cdp: CDPSession, page: Page) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  const dom = await cdp.send('Memory.getDOMCounters');
  const nodes = await page.evaluate(() => document.getElementsByTagName('*').length);
  return { heapBytes: usedSize, ...dom, elements: nodes };
}

async function main() {
  const dataDir = mkdtempSync(join(tmpdir(), 'corvane-idle-bench-'));
  const stack = await startTestStack({ ports: DEFAULT_PORTS, dataDir });
  const site = await serveInterface();
  // A window like the wall's, not headless: the compositor's work counts.
  const browser = await launchBrowser({ headless: false });
  try {
    const { secret } = await enrolScreen(stack);
    const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
    await context.addInitScript(
      ([key, value]) => localStorage.setItem(key as string, value as string),
      ['corvane.board.secret', secret],
    );

    // 1. CPU over idle seconds in real time, on the home screen, then on an empty page of the
    // same colour in the same browser: the engine's own floor.
    const loadAtStart = loadAverage();
    const page = await context.newPage();
    // The scripts the page fetched until the home screen showed, as served and gzipped.
    const scripts: Promise<{ url: string; bytes: number; gzipBytes: number }>[] = [];
    page.on('response', (r) => {
      if (r.request().resourceType() !== 'script') return;
      scripts.push(
        r.body().then((b) => ({
          url: new URL(r.url()).pathname,
          bytes: b.length,
          gzipBytes: gzipSync(b, { level: 9 }).length,
        })),
      );
    });
    await page.goto(site.url);
    await page.getByRole('button', { name: 'Start a meeting now' }).waitFor();
    const scriptBeforeHome = await Promise.all(scripts);
    const home = await idle(page);
    await page.screenshot({ path: artifact('bench-idle-home.png') });
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await page.close();
    const empty = await context.newPage();
    await empty.setContent(`<body style="margin:0;background:${background}"></body>`);
    const floor = await idle(empty);
    await empty.close();
    const loadAfterIdle = loadAverage();

    // 2. Memory across simulated ticks: the page's clock runs 30 s at a time, and each step
    // waits for that tick's heartbeat and profile load to come back before the next.
    const sim = await context.newPage();
    const requests = { heartbeat: 0, profile: 0 };
    sim.on('requestfinished', (r) => {
      if (r.url().endsWith('/v1/room/heartbeat')) requests.heartbeat += 1;
      if (r.url().endsWith('/v1/room/me')) requests.profile += 1;
    });
    await sim.clock.install();
    await sim.goto(site.url);
    await sim.getByRole('button', { name: 'Start a meeting now' }).waitFor();
    const cdp = await context.newCDPSession(sim);
    const step = async (minutes: number) => {
      for (let i = 0; i < minutes * 2; i += 1) {
        await sim.clock.runFor(30_000);
        await sim.waitForTimeout(40);
      }
    };
    await step(5);
    const early = await heap(cdp, sim);
    const half = Math.max(0, Math.floor(SIMULATED_MINUTES / 2) - 5);
    await step(half);
    const middle = await heap(cdp, sim);
    await step(SIMULATED_MINUTES - 5 - half);
    const late = await heap(cdp, sim);

    const report = {
      idleSeconds: Math.round(home.elapsed),
      engineProcesses: home.processes,
      engineCpuSeconds: home.cpuSeconds,
      percentOfOneCore: home.percent,
      goalPercent: 0.3,
      scriptBeforeHome: {
        files: scriptBeforeHome.map((f) => f.url),
        bytes: scriptBeforeHome.reduce((n, f) => n + f.bytes, 0),
        gzipBytes: scriptBeforeHome.reduce((n, f) => n + f.gzipBytes, 0),
      },
      loadAverage: { start: loadAtStart, afterIdle: loadAfterIdle },
      byProcessKind: home.byKind,
      homePageWork: home.page,
      emptyPage: {
        percentOfOneCore: floor.percent,
        byProcessKind: floor.byKind,
        pageWork: floor.page,
      },
      homeOverEmpty: +(home.percent / Math.max(floor.percent, 0.01)).toFixed(2),
      simulatedMinutes: SIMULATED_MINUTES,
      // Requests that completed (OPTIONS preflights included where the browser sends them).
      requests,
      memoryAfter5Minutes: early,
      memoryHalfway: middle,
      memoryAfterAll: late,
      // Caches fill in the first minutes; a leak would keep growing in the second half.
      heapGrowthBytes: late.heapBytes - early.heapBytes,
      heapGrowthSecondHalfBytes: late.heapBytes - middle.heapBytes,
      domNodeGrowth: late.nodes - early.nodes,
      listenerGrowth: late.jsEventListeners - early.jsEventListeners,
    };
    const text = JSON.stringify(report, null, 2);
    writeFileSync(artifact('bench-idle-home.json'), text);
    console.log(text);
  } finally {
    await browser.close();
    await site.close();
    await stack.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((err: unknown) => {
  console.error(err);
  process.exitCode = 1;
});
