// What the board's end-to-end tests share: the local stack on its usual ports, call walls in
// Chromium (a meeting-room screen that starts a meeting and a person who joins it by code),
// participants that work on the board from Node, and reading what a wall paints.
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { dispose } from '@livekit/rtc-node';
import {
  DEFAULT_PORTS,
  joinAsScreen,
  openBoard,
  startTestStack,
  type TestStack,
} from '../../../services/src/testing/index.ts';
import { enrolScreen, openSignedIn, signIn } from './call.ts';
import { artifact, launchBrowser, serveInterface, type Site } from './browser.ts';

export const T = {
  start: 'Start a meeting now',
  joinCode: 'Join with a code',
  codeLabel: 'Meeting code or link',
  join: 'Join',
  board: 'Board',
  whitePen: 'White pen',
  redPen: 'Red pen',
  text: 'Text',
  typeHere: 'Type here',
  lock: 'Lock drawing',
  unlock: 'Let everyone draw',
  lockedNote: 'Only the host is drawing',
  newPage: 'New page',
  pages: 'Pages',
  page: (p: number, n: number) => `Page ${p} of ${n}`,
  live: 'Live',
  screenShare: 'Shared screen',
  showBoard: 'Show board',
};

/** The board's white, red and green pens on the dark wall, as painted. */
export const WHITE = [248, 250, 252];
export const RED = [248, 113, 113];
export const GREEN = [74, 222, 128];

let stack: TestStack;
let site: Site;
let browser: Browser;
const closers: (() => Promise<unknown>)[] = [];

/** The running stack, once `setUpBoardStack` has started it. */
export const stackNow = (): TestStack => stack;
/** Runs `close` after the current test, newest first. */
export const afterThisTest = (close: () => Promise<unknown>): void => {
  closers.push(close);
};

/**
 * The built interface talks to http://127.0.0.1:8787, so the stack takes its usual ports. Another
 * end-to-end run on this machine may still hold them for a while: wait for it rather than fail.
 */
async function stackOnUsualPorts(patienceMs = 150_000): Promise<TestStack> {
  const deadline = Date.now() + patienceMs;
  for (;;) {
    try {
      return await startTestStack({ ports: DEFAULT_PORTS });
    } catch (err) {
      if (!/already in use/.test(String(err)) || Date.now() > deadline) throw err;
      await new Promise((r) => setTimeout(r, 2000 + Math.random() * 2000));
    }
  }
}

/** Starts the built interface, Chromium and the stack for the calling test file. */
export function setUpBoardStack(): void {
  beforeAll(async () => {
    site = await serveInterface();
    browser = await launchBrowser();
    stack = await stackOnUsualPorts();
  }, 240_000);

  afterEach(async () => {
    for (const close of closers.splice(0).reverse()) await close().catch(() => {});
  });

  afterAll(async () => {
    await browser?.close();
    await site?.close();
    await stack?.stop();
    await dispose();
  });
}

export async function wall(credential: string): Promise<Page> {
  const { context, page } = await openSignedIn(browser, site.url, credential);
  closers.push(() => context.close());
  return page;
}

export const stage = (p: Page) => p.locator('.call-stage');
export const rail = (p: Page) => stage(p).getByRole('toolbar', { name: T.board });
export const pageBar = (p: Page) => stage(p).getByRole('navigation', { name: T.pages });

export const boardLive = (p: Page) =>
  stage(p).locator(`[role="status"][title="${T.live}"]`).waitFor({ timeout: 30_000 });

/** A meeting-room screen starts a meeting from its home screen; its wall and the meeting's code. */
export async function hostOnTheWall() {
  const hostSecret = await enrolScreen(stack.apiBase, () => stack.admin.mintCode());
  const host = await wall(hostSecret);
  const before = new Set(stack.admin.meetings().map((m) => m.code));
  await host.getByRole('button', { name: T.start }).click();
  await host.locator('.dock').waitFor({ timeout: 30_000 });
  const code = stack.admin.meetings().find((m) => !before.has(m.code))?.code;
  if (!code) throw new Error('the new meeting is not listed');
  return { host, code };
}

/** The host's meeting with a person who joined it by its code, both on the wall. */
export async function twoOnTheWall() {
  const { host, code } = await hostOnTheWall();
  const maya = stack.demoAccounts.find((a) => a.email.startsWith('maya'))!;
  const guest = await wall(await signIn(stack.apiBase, maya.email, maya.password));
  await guest.getByRole('button', { name: T.joinCode }).click();
  const sheet = guest.getByRole('dialog', { name: T.joinCode });
  await sheet.getByRole('textbox', { name: T.codeLabel }).fill(code);
  await sheet.getByRole('button', { name: T.join, exact: true }).click();

  for (const p of [host, guest]) {
    await p.getByRole('group', { name: '2 people' }).waitFor({ timeout: 30_000 });
    await boardLive(p);
  }
  return { host, guest, code };
}

/** Another participant of the meeting that works on the board from Node. */
export async function boardParticipant(code: string) {
  const { credential, join } = await joinAsScreen(stack, code);
  const client = await openBoard(stack, credential, join);
  closers.push(async () => client.destroy());
  return { client, join };
}

export type Point = [number, number];

/** Drags the mouse along board fractions, as a pen stroke. */
export async function draw(p: Page, path: Point[]) {
  const box = await stage(p).getByTestId('board-surface').boundingBox();
  if (!box) throw new Error('no board on the stage');
  const at = ([x, y]: Point): Point => [box.x + x * box.width, box.y + y * box.height];
  await p.mouse.move(...at(path[0]!));
  await p.mouse.down();
  for (const point of path.slice(1)) await p.mouse.move(...at(point), { steps: 10 });
  await p.mouse.up();
}

/**
 * What the board shows around board fractions: the pixels within `reach` buffer pixels, from the
 * topmost layer that has paint there (all clear where nothing is painted).
 */
export function shown(p: Page, points: Point[], reach = 2): Promise<number[][][]> {
  return p.evaluate(
    ({ points, reach }) => {
      const layers = ['text', 'live', 'base'].map((name) =>
        document.querySelector<HTMLCanvasElement>(`canvas[data-layer="${name}"]`)!,
      );
      const side = 2 * reach + 1;
      return points.map(([x, y]) => {
        let pixels: number[][] = [];
        for (const canvas of layers) {
          const px = Math.round(x * canvas.width) - reach;
          const py = Math.round(y * canvas.height) - reach;
          const d = canvas.getContext('2d')!.getImageData(px, py, side, side).data;
          pixels = [];
          for (let i = 0; i < d.length; i += 4)
            pixels.push([d[i]!, d[i + 1]!, d[i + 2]!, d[i + 3]!]);
          if (pixels.some((c) => c[3]! > 0)) break;
        }
        return pixels;
      });
    },
    { points, reach },
  );
}

/** Whether some pixel near a point is fully covered in (nearly) this colour. */
export const paintedIn = (colour: number[]) => (pixels: number[][]) =>
  pixels.some((px) => px[3]! >= 250 && colour.every((c, i) => Math.abs(px[i]! - c) <= 3));
export const blank = (pixels: number[][]) => pixels.every((px) => px[3] === 0);

/** Points along a line from left to right at height `y`, and points well clear of it. */
export function line(
  y: number,
  from = 0.3,
  to = 0.7,
): { path: Point[]; on: Point[]; off: Point[] } {
  const path: Point[] = [];
  for (let i = 0; i <= 8; i += 1) path.push([from + ((to - from) * i) / 8, y]);
  const on = path.slice(1, -1).map(([x]): Point => [x, y]);
  const off = on.map(([x]): Point => [x, y + 0.08]);
  return { path, on, off };
}

export async function expectShown(
  p: Page,
  points: Point[],
  test: (pixels: number[][]) => boolean,
  timeout = 10_000,
) {
  await expect
    .poll(async () => (await shown(p, points)).every(test), { timeout, interval: 100 })
    .toBe(true);
}

export async function snap(p: Page, name: string) {
  await stage(p).screenshot({ path: artifact(`board-${name}.png`) });
}
