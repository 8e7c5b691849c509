// Benchmark of the call wall with four remote people publishing video and talking in turns:
// how many times a video or audio track is attached to a player, against how many tracks there
// are, and what the wall costs in CPU, over one minute in real Chromium.
//
//   npx tsx tests/e2e/call-bench.ts [seconds]
//
// It starts the local stack on its default ports (the built interface talks to those), so no
// other stack may run at the same time.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { CDPSession, Page } from 'playwright-core';
import { startStack } from '../../services/src/stack/stack.ts';
import { artifact, launchBrowser, serveInterface } from './support/browser.ts';
import { descendants, processes } from './support/procs.ts';
import {
  enrolScreen,
  joinMeeting,
  openSignedIn,
  VideoParticipant,
  writeToneWav,
} from './support/call.ts';

const SECONDS = Number(process.argv[2] ?? 60);
const PEOPLE = 4;

/** Counts every track put into or taken out of a player, by the player's kind. */
function countAttaches() {
  const counts = { videoAttach: 0, videoDetach: 0, audioAttach: 0, audioDetach: 0 };
  (window as unknown as { __media: typeof counts }).__media = counts;
  const desc = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'srcObject')!;
  Object.defineProperty(HTMLMediaElement.prototype, 'srcObject', {
    configurable: true,
    get() {
      return desc.get!.call(this);
    },
    set(value: MediaStream | null) {
      const kind = this instanceof HTMLVideoElement ? 'video' : 'audio';
      if (value) counts[`${kind}Attach`] += 1;
      else if (desc.get!.call(this)) counts[`${kind}Detach`] += 1;
      desc.set!.call(this, value);
    },
  });
}

/** CPU seconds so far of every process started below this one (Chromium and its helpers). */
function descendantsCpuSeconds(): number {
  const all = processes();
  let total = 0;
  for (const pid of descendants(all, process.pid)) total += all.get(pid)?.cpu ?? 0;
  return total;
}

async function taskSeconds(cdp: CDPSession): Promise<number> {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0;
}

const versionOf = (page: Page) =>
  page.evaluate(() => Number(document.querySelector('.tile')?.getAttribute('data-version') ?? 0));

async function main() {
  const dataDir = mkdtempSync(join(tmpdir(), 'corvane-call-bench-'));
  const stack = await startStack({ dataDir });
  const site = await serveInterface();
  const tone = writeToneWav(join(dataDir, 'tone.wav'));
  const browser = await launchBrowser({ args: [`--use-file-for-fake-audio-capture=${tone}`] });
  const people: VideoParticipant[] = [];
  try {
    const secret = await enrolScreen(stack.apiBase, () => stack.admin.mintCode());
    const { context, page } = await openSignedIn(browser, site.url, secret);
    await context.addInitScript(countAttaches);
    await page.reload();
    const before = new Set(stack.admin.meetings().map((m) => m.code));
    await page.getByRole('button', { name: 'Start a meeting now' }).click();
    await page.locator('.call[data-state="connected"]').waitFor({ timeout: 30_000 });
    const code = stack.admin.meetings().find((m) => !before.has(m.code))!.code;

    for (let i = 0; i < PEOPLE; i += 1) {
      const secretI = await enrolScreen(stack.apiBase, () => stack.admin.mintCode());
      const p = await new VideoParticipant().connect(
        await joinMeeting(stack.apiBase, secretI, code),
      );
      await p.publish('camera', 640, 360, 15);
      await p.talk();
      people.push(p);
    }
    await page.getByRole('group', { name: `${PEOPLE + 1} people` }).waitFor({ timeout: 30_000 });
    // Let subscriptions settle before measuring.
    await page.waitForTimeout(5_000);

    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const v0 = await versionOf(page);
    const task0 = await taskSeconds(cdp);
    const cpu0 = descendantsCpuSeconds();
    const t0 = Date.now();
    await page.waitForTimeout(SECONDS * 1000);
    const elapsed = (Date.now() - t0) / 1000;
    const cpu = descendantsCpuSeconds() - cpu0;
    const task = (await taskSeconds(cdp)) - task0;
    const versions = (await versionOf(page)) - v0;
    const media = await page.evaluate(() => (window as unknown as { __media: object }).__media);
    const tiles = await page.evaluate(() => ({
      videoTracks: document.querySelectorAll('.tile video').length,
      audioPlayers: document.querySelectorAll('.call-audio audio').length,
    }));
    await page.screenshot({ path: artifact('call-bench.png') });

    const report = {
      seconds: Math.round(elapsed),
      remotePublishers: PEOPLE,
      versionRaises: versions,
      versionRaisesPerSecond: +(versions / elapsed).toFixed(1),
      ...tiles,
      ...media,
      rendererMainThreadBusyPercent: +((task / elapsed) * 100).toFixed(1),
      chromiumCpuPercentOfOneCore: +((cpu / elapsed) * 100).toFixed(1),
    };
    console.log(JSON.stringify(report, null, 2));
  } finally {
    for (const p of people) await p.leave().catch(() => {});
    await browser.close();
    await site.close();
    await stack.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

await main();
process.exit(0);
