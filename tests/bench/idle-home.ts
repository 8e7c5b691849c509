// Benchmark of the idle home screen of a wall screen, which runs all day: the CPU time of the
// whole browser engine (every Chromium process) over a stretch of idle seconds, and the page's
// memory across one hour of simulated 30-second ticks (the page's clock is sped up; the
// heartbeats and profile loads still go to the real local room service).
//
//   xvfb-run -a npx tsx tests/bench/idle-home.ts [idle-seconds=60] [simulated-minutes=60]
//
// It starts the local stack on its default ports (the built interface talks to those), so no
// other stack may run at the same time. Goals: under 1 % of one core; no memory growth.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { CDPSession, Page } from 'playwright-core';
import { DEFAULT_PORTS, enrolScreen, startTestStack } from '../../services/src/testing/index.ts';
import { artifact, launchBrowser, serveInterface } from '../e2e/support/browser.ts';
import { descendants, processes } from '../e2e/support/procs.ts';

const IDLE_SECONDS = Number(process.argv[2] ?? 60);
const SIMULATED_MINUTES = Number(process.argv[3] ?? 60);

/** CPU seconds so far of the Chromium processes under this one (the engine and its helpers). */
function engineCpuSeconds(): { seconds: number; processes: number } {
  const all = processes();
  const ours = descendants(all, process.pid);
  let seconds = 0;
  let count = 0;
  for (const pid of ours) {
    const p = all.get(pid);
    if (p && /chrom/i.test(p.comm)) {
      seconds += p.cpu;
      count += 1;
    }
  }
  return { seconds, processes: count };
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

    // 1. CPU over idle seconds in real time.
    const page = await context.newPage();
    await page.goto(site.url);
    await page.getByRole('button', { name: 'Start a meeting now' }).waitFor();
    await page.waitForTimeout(3_000);
    const cpu0 = engineCpuSeconds();
    const t0 = Date.now();
    await page.waitForTimeout(IDLE_SECONDS * 1000);
    const elapsed = (Date.now() - t0) / 1000;
    const cpu1 = engineCpuSeconds();
    const cpuSeconds = cpu1.seconds - cpu0.seconds;
    await page.screenshot({ path: artifact('bench-idle-home.png') });
    await page.close();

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
      idleSeconds: Math.round(elapsed),
      engineProcesses: cpu1.processes,
      engineCpuSeconds: +cpuSeconds.toFixed(3),
      percentOfOneCore: +((cpuSeconds / elapsed) * 100).toFixed(2),
      goalPercent: 1,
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
