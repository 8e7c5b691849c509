// The call wall against the real local stack: a real livekit-server, Chromium's fake camera and
// microphone, and Node participants that publish pictures like a shared screen.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import AxeBuilder from '@axe-core/playwright';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startStack, type RunningStack } from '../../services/src/stack/stack.ts';
import {
  artifact,
  CHROMIUM_ARGS,
  launchBrowser,
  serveInterface,
  type Site,
} from './support/browser.ts';
import {
  enrolScreen,
  joinMeeting,
  openSignedIn,
  signIn,
  VideoParticipant,
  writeToneWav,
} from './support/call.ts';

const T = {
  start: 'Start a meeting now',
  joinCode: 'Join with a code',
  codeLabel: 'Meeting code or link',
  join: 'Join',
  leave: 'Leave',
  endAll: 'End for everyone',
  endConfirm: 'End the call for everyone?',
  callEnded: 'The call has ended.',
  offline: 'No connection to Corvane. Retrying…',
  reconnecting: 'Connecting…',
  showBoard: 'Show board',
  showShare: 'Show shared screen',
  mic: 'Microphone',
  micOff: 'Microphone off',
  cam: 'Camera',
  camOff: 'Camera off',
  board: 'Board',
  screenShare: 'Shared screen',
};

let stack: RunningStack;
let site: Site;
let browser: Browser;
let dataDir: string;
const closers: (() => Promise<unknown>)[] = [];

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'corvane-call-e2e-'));
  stack = await startStack({ dataDir });
  site = await serveInterface();
  const tone = writeToneWav(join(dataDir, 'tone.wav'));
  browser = await launchBrowser({ args: [`--use-file-for-fake-audio-capture=${tone}`] });
});

afterEach(async () => {
  for (const close of closers.splice(0).reverse()) await close().catch(() => {});
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  await stack?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

const mint = () => stack.admin.mintCode();

async function page(credential: string): Promise<Page> {
  const { context, page } = await openSignedIn(browser, site.url, credential);
  closers.push(() => context.close());
  return page;
}

/** Starts a meeting from the home screen; the new meeting's code. */
async function startFromHome(p: Page): Promise<string> {
  const before = new Set(stack.admin.meetings().map((m) => m.code));
  await p.getByRole('button', { name: T.start }).click();
  await p.locator('.dock').waitFor();
  const code = stack.admin.meetings().find((m) => !before.has(m.code))?.code;
  if (!code) throw new Error('the new meeting is not listed');
  return code;
}

async function joinFromHome(p: Page, code: string) {
  await p.getByRole('button', { name: T.joinCode }).click();
  const sheet = p.getByRole('dialog', { name: T.joinCode });
  await sheet.getByRole('textbox', { name: T.codeLabel }).fill(code);
  await sheet.getByRole('button', { name: T.join, exact: true }).click();
  await p.locator('.dock').waitFor();
}

async function homeWith(p: Page, notice: string | null, timeout = 30_000) {
  await p.getByRole('button', { name: T.start }).waitFor({ timeout });
  if (notice) await expect.poll(() => p.getByText(notice).count()).toBe(1);
  else {
    expect(await p.getByText(T.callEnded).count()).toBe(0);
    expect(await p.getByText(T.offline).count()).toBe(0);
  }
}

/** Whether a tile's camera shows moving pictures. */
function tilePlays(p: Page, identity: string) {
  return p.evaluate((id) => {
    const v = document.querySelector<HTMLVideoElement>(`.tile[data-identity="${id}"] video`);
    return !!v && v.videoWidth > 0 && !v.paused;
  }, identity);
}

/** Whether the hidden player of someone's voice plays a live stream. */
function voicePlays(p: Page, identity: string) {
  return p.evaluate((id) => {
    const a = document.querySelector<HTMLAudioElement>(`audio[data-identity="${id}"]`);
    const stream = a?.srcObject;
    return (
      !!a &&
      !a.paused &&
      stream instanceof MediaStream &&
      stream.getAudioTracks().some((t) => t.readyState === 'live')
    );
  }, identity);
}

const ownIdentity = (p: Page) =>
  p.locator('.tile').first().getAttribute('data-identity') as Promise<string>;

async function twoInACall() {
  const hostSecret = await enrolScreen(stack.apiBase, mint);
  // The English-speaking demo account.
  const guestAccount = stack.demoAccounts.find((a) => a.email.startsWith('maya'))!;
  const guestCredential = await signIn(stack.apiBase, guestAccount.email, guestAccount.password);
  const host = await page(hostSecret);
  const code = await startFromHome(host);
  const guest = await page(guestCredential);
  await joinFromHome(guest, code);
  return { host, guest, code };
}

describe('two participants', () => {
  it('see and hear each other; the guest has no end button; ending sends both home', async () => {
    const { host, guest } = await twoInACall();
    for (const p of [host, guest]) {
      await p.getByRole('group', { name: '2 people' }).waitFor({ timeout: 30_000 });
    }
    const hostId = await ownIdentity(host);
    const guestId = await ownIdentity(guest);
    await expect.poll(() => tilePlays(host, guestId), { timeout: 30_000 }).toBe(true);
    await expect.poll(() => tilePlays(guest, hostId), { timeout: 30_000 }).toBe(true);
    // Chromium's fake microphone beeps, which the server reports as speaking.
    await guest.locator(`.tile.speaking[data-identity="${hostId}"]`).waitFor({ timeout: 30_000 });
    // One player for the one other participant, playing the host's microphone.
    await expect
      .poll(() =>
        guest.evaluate(() =>
          [...document.querySelectorAll('audio')].map((a) => ({
            id: a.dataset.identity,
            playing: !a.paused && a.srcObject instanceof MediaStream,
          })),
        ),
      )
      .toEqual([{ id: hostId, playing: true }]);

    const guestDock = guest.locator('.dock');
    expect(await guestDock.getByRole('button', { name: T.endAll }).count()).toBe(0);
    expect(await guestDock.getByRole('button', { name: T.leave }).count()).toBe(1);

    await host.screenshot({ path: artifact('call-host.png') });
    await guest.screenshot({ path: artifact('call-guest.png') });
    const axe = await new AxeBuilder({ page: host }).analyze();
    expect(
      axe.violations.map(
        (v) =>
          `${v.id}: ${v.help} at ${v.nodes.map((n) => n.target.join(' ') + ' ' + (n.failureSummary ?? '')).join(', ')}`,
      ),
    ).toEqual([]);

    await host.getByRole('button', { name: T.endAll }).click();
    const dialog = host.getByRole('dialog', { name: T.endConfirm });
    await dialog.waitFor();
    await host.waitForTimeout(300);
    await host.screenshot({ path: artifact('call-end-confirm.png') });
    await dialog.getByRole('button', { name: T.endAll }).click();
    await homeWith(host, T.callEnded);
    await homeWith(guest, T.callEnded);
    await guest.screenshot({ path: artifact('call-ended-home.png') });
  });

  it('a participant removed through the server API goes home with the call ended', async () => {
    const { guest } = await twoInACall();
    await guest.getByRole('group', { name: '2 people' }).waitFor({ timeout: 30_000 });
    const guestId = await ownIdentity(guest);
    const rooms = await stack.livekit.api.listRooms();
    let roomName = '';
    for (const r of rooms) {
      const people = await stack.livekit.api.listParticipants(r.name);
      if (people.some((x) => x.identity === guestId)) roomName = r.name;
    }
    await stack.livekit.api.removeParticipant(roomName, guestId);
    await homeWith(guest, T.callEnded);
  });

  it('leave goes home with no notice', async () => {
    const { guest, host } = await twoInACall();
    await guest.getByRole('button', { name: T.leave }).click();
    await homeWith(guest, null);
    await host.getByRole('group', { name: '1 person' }).waitFor({ timeout: 30_000 });
  });
});

describe('devices', () => {
  it('switching camera and microphone off shows initials and the muted mark on the other wall', async () => {
    const { host, guest } = await twoInACall();
    await host.getByRole('group', { name: '2 people' }).waitFor({ timeout: 30_000 });
    await guest.locator('.call[data-state="connected"]').waitFor({ timeout: 30_000 });
    const guestId = await ownIdentity(guest);
    await expect.poll(() => tilePlays(host, guestId), { timeout: 30_000 }).toBe(true);
    const tile = host.locator(`.tile[data-identity="${guestId}"]`);

    await guest.getByRole('button', { name: T.cam }).click();
    await guest.getByRole('button', { name: T.mic }).click();
    await guest.getByRole('button', { name: T.camOff, pressed: true }).waitFor();
    await guest.getByRole('button', { name: T.micOff, pressed: true }).waitFor();
    await tile.locator('.tile-avatar', { hasText: 'MO' }).waitFor({ timeout: 30_000 });
    await tile.getByRole('img', { name: 'muted' }).waitFor({ timeout: 30_000 });
    expect(await tile.locator('video').count()).toBe(0);
    await host.screenshot({ path: artifact('call-guest-muted.png') });
    await guest.screenshot({ path: artifact('call-own-muted.png') });

    await guest.getByRole('button', { name: T.camOff }).click();
    await expect.poll(() => tilePlays(host, guestId), { timeout: 30_000 }).toBe(true);
  });

  it('a browser whose camera and microphone are refused still joins, with both switches off', async () => {
    // Fake devices exist, but nobody answers the permission prompt: it is refused.
    const refusing = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_ARGS.filter((a) => a !== '--use-fake-ui-for-media-stream'),
    });
    closers.push(() => refusing.close());
    const hostSecret = await enrolScreen(stack.apiBase, mint);
    const { context, page: wall } = await openSignedIn(refusing, site.url, hostSecret);
    closers.push(() => context.close());
    await startFromHome(wall);
    await wall.locator('.call[data-state="connected"]').waitFor({ timeout: 30_000 });
    await wall.getByRole('button', { name: T.micOff, pressed: true }).waitFor({ timeout: 30_000 });
    await wall.getByRole('button', { name: T.camOff, pressed: true }).waitFor();
    await wall.locator('.tile .tile-avatar').waitFor();
    // Asking again is refused again: the switch flips back.
    await wall.getByRole('button', { name: T.micOff }).click();
    await wall.getByRole('button', { name: T.micOff, pressed: true }).waitFor({ timeout: 30_000 });
    await wall.waitForTimeout(1000);
    expect(await wall.getByRole('button', { name: T.micOff, pressed: true }).count()).toBe(1);
    expect(await wall.locator('.call').getAttribute('data-state')).toBe('connected');
  });
});

describe('screen share', () => {
  it('a new share takes the stage; the board comes back on request; the next share takes it again', async () => {
    const hostSecret = await enrolScreen(stack.apiBase, mint);
    const host = await page(hostSecret);
    const code = await startFromHome(host);
    const sharerSecret = await enrolScreen(stack.apiBase, mint);
    const sharer = await new VideoParticipant().connect(
      await joinMeeting(stack.apiBase, sharerSecret, code),
    );
    closers.push(() => sharer.leave());
    const stage = (name: string) => host.getByRole('region', { name });

    const first = await sharer.publish('screen');
    await stage(T.screenShare).waitFor({ timeout: 30_000 });
    await expect
      .poll(
        () =>
          host.evaluate(
            () => document.querySelector<HTMLVideoElement>('.screen-video')?.videoWidth ?? 0,
          ),
        {
          timeout: 30_000,
        },
      )
      .toBeGreaterThan(0);
    await host.screenshot({ path: artifact('call-share.png') });

    await host.getByRole('button', { name: T.showBoard }).click();
    await stage(T.board).waitFor();
    await host.getByRole('button', { name: T.showShare }).waitFor();

    await first.stop();
    await host
      .getByRole('button', { name: T.showShare })
      .waitFor({ state: 'detached', timeout: 30_000 });
    await stage(T.board).waitFor();

    await sharer.publish('screen');
    await stage(T.screenShare).waitFor({ timeout: 30_000 });
    await host.getByRole('button', { name: T.showBoard }).waitFor();
  });
});

describe('conference server lost', () => {
  it('killed mid-call: reconnecting, then it gives up and goes home with the offline notice', async () => {
    const hostSecret = await enrolScreen(stack.apiBase, mint);
    const host = await page(hostSecret);
    await startFromHome(host);
    await host.locator('.call[data-state="connected"]').waitFor({ timeout: 30_000 });
    try {
      // Killed, it goes the way of a lost network: no goodbye, so the client retries first.
      // (Stopped politely, it may tell its clients it is shutting down, and they give up at once.)
      process.kill(stack.livekit.pid!, 'SIGKILL');
      // The header's pill: the board has a status of its own.
      await host
        .locator('.call-head')
        .getByRole('status')
        .filter({ hasText: T.reconnecting })
        .waitFor({ timeout: 30_000 });
      await host.screenshot({ path: artifact('call-reconnecting.png') });
      // The client retries for about a minute before it gives up.
      await homeWith(host, T.offline, 150_000);
    } finally {
      await stack.livekit.stop();
      await stack.livekit.start();
    }
  }, 240_000);

  // A camera asked for again on rejoining once came back live but frameless now and then (both
  // walls then showed initials while the voices played); the call asks for it once more when it
  // delivers nothing. A failure prints each page's console and players.
  it('killed mid-call and back within the retries: both walls rejoin and see each other again', async () => {
    const { host, guest } = await twoInACall();
    const walls = { host, guest };
    const lines = watchConsole(walls);
    try {
      await serverComesBack(host, guest);
    } catch (err) {
      console.error(await wallReport(walls, lines));
      throw err;
    }
  }, 240_000);
});

/** Each page's console lines, with the wall's name and the time since the watch began. */
function watchConsole(walls: Record<string, Page>): string[] {
  const lines: string[] = [];
  const start = Date.now();
  for (const [name, p] of Object.entries(walls)) {
    p.on('console', (m) => lines.push(`${Date.now() - start}ms ${name} ${m.type()}: ${m.text()}`));
    p.on('pageerror', (e) => lines.push(`${Date.now() - start}ms ${name} pageerror: ${e.message}`));
  }
  return lines;
}

/** What each wall's players hold: the element, its stream's tracks and whether it plays. */
async function wallReport(walls: Record<string, Page>, lines: readonly string[]): Promise<string> {
  const out = ['--- console', ...lines];
  for (const [name, p] of Object.entries(walls)) {
    const state = await p
      .evaluate(() =>
        [...document.querySelectorAll<HTMLElement>('.tile, audio')].map((node) => {
          const el = node instanceof HTMLMediaElement ? node : node.querySelector('video');
          const stream = el?.srcObject;
          return {
            identity: node.getAttribute('data-identity'),
            version: node.getAttribute('data-version'),
            kind: el?.tagName.toLowerCase() ?? 'avatar',
            srcObject: stream instanceof MediaStream,
            readyState: el?.readyState,
            paused: el?.paused,
            width: el instanceof HTMLVideoElement ? el.videoWidth : undefined,
            tracks:
              stream instanceof MediaStream
                ? stream.getTracks().map((t) => ({ id: t.id, state: t.readyState, muted: t.muted }))
                : [],
          };
        }),
      )
      .catch((err: unknown) => String(err));
    out.push(`--- ${name}`, JSON.stringify(state, null, 1));
  }
  return out.join('\n');
}

/** Two walls in a call; the conference server is killed and back before they give up. */
async function serverComesBack(host: Page, guest: Page) {
  for (const p of [host, guest]) {
    await p.getByRole('group', { name: '2 people' }).waitFor({ timeout: 30_000 });
    await p.locator('.call[data-state="connected"]').waitFor({ timeout: 30_000 });
  }
  const hostId = await ownIdentity(host);
  const guestId = await ownIdentity(guest);
  await expect.poll(() => tilePlays(host, guestId), { timeout: 30_000 }).toBe(true);
  await expect.poll(() => tilePlays(guest, hostId), { timeout: 30_000 }).toBe(true);
  try {
    process.kill(stack.livekit.pid!, 'SIGKILL');
    for (const p of [host, guest]) {
      await p
        .locator('.call-head')
        .getByRole('status')
        .filter({ hasText: T.reconnecting })
        .waitFor({ timeout: 30_000 });
    }
  } finally {
    await stack.livekit.stop();
    await stack.livekit.start();
  }
  // The new server knows nothing of the call: each wall joins it afresh and publishes again,
  // and neither goes home.
  for (const p of [host, guest]) {
    await p.locator('.call[data-state="connected"]').waitFor({ timeout: 60_000 });
    await p.getByRole('group', { name: '2 people' }).waitFor({ timeout: 30_000 });
    expect(await p.locator('.call-head').getByRole('status').count()).toBe(0);
  }
  await expect.poll(() => tilePlays(host, guestId), { timeout: 30_000 }).toBe(true);
  await expect.poll(() => tilePlays(guest, hostId), { timeout: 30_000 }).toBe(true);
  await expect.poll(() => voicePlays(host, guestId), { timeout: 30_000 }).toBe(true);
  await expect.poll(() => voicePlays(guest, hostId), { timeout: 30_000 }).toBe(true);
  await host.screenshot({ path: artifact('call-reconnected.png') });

  await guest.getByRole('button', { name: T.leave }).click();
  await homeWith(guest, null);
  await host.getByRole('group', { name: '1 person' }).waitFor({ timeout: 30_000 });
}
