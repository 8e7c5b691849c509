// The call wall's AI in a real browser against the local stack: the host switches AI Notes and
// subtitles on from the dock, the guest is asked, both walls are looked at and checked with axe
// with the AI pop-ups and every question card open.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import AxeBuilder from '@axe-core/playwright';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startStack, type RunningStack } from '../../services/src/stack/stack.ts';
import { artifact, launchBrowser, serveInterface, type Site } from './support/browser.ts';
import { enrolScreen, openSignedIn, signIn, writeToneWav } from './support/call.ts';

const T = {
  start: 'Start a meeting now',
  joinCode: 'Join with a code',
  codeLabel: 'Meeting code or link',
  join: 'Join',
  leave: 'Leave',
  cc: 'Subtitles',
  ccStart: 'Start subtitles',
  readIn: 'Show subtitles in',
  notes: 'AI Notes',
  notesStart: 'Start AI Notes',
  notesOn: 'AI Notes on',
  voice: 'Live translation',
  voiceStart: 'Start live translation',
  mic: 'Microphone',
  micOff: 'Microphone off',
  include: 'Include this room',
};

let stack: RunningStack;
let site: Site;
let browser: Browser;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'corvane-call-ai-e2e-'));
  stack = await startStack({ dataDir });
  site = await serveInterface();
  const tone = writeToneWav(join(dataDir, 'tone.wav'));
  browser = await launchBrowser({ args: [`--use-file-for-fake-audio-capture=${tone}`] });
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  await stack?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

async function open(credential: string): Promise<Page> {
  return (await openSignedIn(browser, site.url, credential)).page;
}

async function axeFinds(p: Page): Promise<string[]> {
  const result = await new AxeBuilder({ page: p }).analyze();
  return result.violations.map(
    (v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(' ')} ${n.failureSummary ?? ''}`)}`,
  );
}

it('the host switches AI on from the dock; the guest is asked and reads subtitles', async () => {
  const host = await open(await enrolScreen(stack.apiBase, () => stack.admin.mintCode()));
  const maya = stack.demoAccounts.find((a) => a.email.startsWith('maya'))!;
  const guest = await open(await signIn(stack.apiBase, maya.email, maya.password));

  const before = new Set(stack.admin.meetings().map((m) => m.code));
  await host.getByRole('button', { name: T.start }).click();
  await host.locator('.dock').waitFor();
  const code = stack.admin.meetings().find((m) => !before.has(m.code))!.code;
  await guest.getByRole('button', { name: T.joinCode }).click();
  const sheet = guest.getByRole('dialog', { name: T.joinCode });
  await sheet.getByRole('textbox', { name: T.codeLabel }).fill(code);
  await sheet.getByRole('button', { name: T.join, exact: true }).click();
  await guest.locator('.dock').waitFor();

  // The host's dock has all three AI buttons once the state says AI is enabled; the guest none.
  const hostDock = host.getByRole('toolbar');
  await hostDock.getByRole('button', { name: T.voice }).waitFor({ timeout: 30_000 });
  expect(await guest.getByRole('toolbar').getByRole('button', { name: T.cc }).count()).toBe(0);

  await hostDock.getByRole('button', { name: T.notes }).click();
  await host
    .getByRole('dialog', { name: T.notes })
    .getByRole('button', { name: T.notesStart })
    .click();
  await host.getByRole('status').filter({ hasText: T.notesOn }).waitFor({ timeout: 30_000 });
  await hostDock.getByRole('button', { name: T.cc }).click();
  await host.getByRole('dialog', { name: T.cc }).getByRole('button', { name: T.ccStart }).click();

  // The guest: both consent questions, and the subtitles button with the reading list.
  await guest.getByRole('alertdialog', { name: T.notes }).waitFor({ timeout: 30_000 });
  await guest.getByRole('alertdialog', { name: T.cc }).waitFor({ timeout: 30_000 });
  await guest.getByRole('toolbar').getByRole('button', { name: T.cc }).click();
  await guest.getByRole('radiogroup', { name: T.readIn }).waitFor();
  await guest.waitForTimeout(300);
  await guest.screenshot({ path: artifact('call-ai-guest.png') });
  expect(await axeFinds(guest)).toEqual([]);

  await hostDock.getByRole('button', { name: T.voice }).click();
  await host.getByRole('dialog', { name: T.voice }).waitFor();
  await host.waitForTimeout(300);
  await host.screenshot({ path: artifact('call-ai-host-voice.png') });
  expect(await axeFinds(host)).toEqual([]);
  await hostDock.getByRole('button', { name: T.cc }).click();
  await host.getByRole('radiogroup', { name: T.readIn }).waitFor();
  await host.waitForTimeout(300);
  await host.screenshot({ path: artifact('call-ai-host-cc.png') });
  expect(await axeFinds(host)).toEqual([]);

  // Answering takes the card away once the state that comes back says so.
  await guest.keyboard.press('Escape');
  await guest
    .getByRole('alertdialog', { name: T.notes })
    .getByRole('button', { name: T.include })
    .click();
  await expect.poll(() => guest.getByRole('alertdialog', { name: T.notes }).count()).toBe(0);
  await guest.screenshot({ path: artifact('call-ai-guest-answered.png') });

  // Live translation: the guest is asked for a language and no longer plays the host's own
  // voice, the hidden player's stream still live; the host's microphone going off and on again
  // changes nothing about that.
  const hostId = await host.locator('.tile').first().getAttribute('data-identity');
  await hostDock.getByRole('button', { name: T.voice }).click();
  await host
    .getByRole('dialog', { name: T.voice })
    .getByRole('button', { name: T.voiceStart })
    .click();
  const listening = guest.getByRole('alertdialog', { name: T.voice });
  await listening.waitFor({ timeout: 30_000 });
  await guest.waitForTimeout(300);
  await guest.screenshot({ path: artifact('call-ai-guest-listening.png') });
  expect(await axeFinds(guest)).toEqual([]);
  // Another language than the host speaks: a listener of the host's own language hears the host.
  await listening.getByRole('radio', { name: 'Español' }).click();
  const hostPlayer = () =>
    guest.evaluate((id) => {
      const a = document.querySelector<HTMLAudioElement>(`audio[data-identity="${id}"]`);
      const live =
        a?.srcObject instanceof MediaStream &&
        a.srcObject.getAudioTracks().some((t) => t.readyState === 'live');
      return { muted: a?.muted, live };
    }, hostId);
  await expect.poll(hostPlayer, { timeout: 30_000 }).toEqual({ muted: true, live: true });
  await host.getByRole('button', { name: T.mic, exact: true }).click();
  await host.getByRole('button', { name: T.micOff }).click();
  await host.getByRole('button', { name: T.mic, exact: true }).waitFor();
  for (let i = 0; i < 6; i += 1) {
    await guest.waitForTimeout(500);
    expect(await hostPlayer()).toEqual({ muted: true, live: true });
  }

  await host.getByRole('button', { name: T.leave }).click();
  await host.getByRole('button', { name: T.start }).waitFor({ timeout: 30_000 });
});
