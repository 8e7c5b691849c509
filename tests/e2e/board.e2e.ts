// The shared board on call walls against the real local stack: what one wall draws, locks or
// turns to reaches the other through the board server, a picture placed by another participant
// shows on both, and the board survives a shared screen. Drawing is checked on the pixels the
// walls paint.
import { imagesOf, type BoardImage } from '@corvane/board/model';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { BoardClient } from '../../services/src/testing/index.ts';
import {
  afterThisTest,
  blank,
  boardLive,
  boardParticipant,
  draw,
  expectShown,
  GREEN,
  hostOnTheWall,
  line,
  pageBar,
  paintedIn,
  rail,
  RED,
  shown,
  snap,
  stage,
  T,
  twoOnTheWall,
  setUpBoardStack,
  WHITE,
  type Point,
} from './support/board.ts';
import { VideoParticipant } from './support/call.ts';
import { artifact } from './support/browser.ts';

setUpBoardStack();

const CHART = { src: '/pictures/quarterly-chart.png', width: 480, height: 320 };
const CHART_URL = `http://127.0.0.1:8787${CHART.src}`;
/** Spots of the chart: its white ground, the green second bar and the red fourth. */
const CHART_SPOTS = [
  { at: [240, 60], colour: [255, 255, 255] },
  { at: [195, 200], colour: [31, 122, 77] },
  { at: [385, 200], colour: [185, 28, 28] },
];
type Box = { x: number; y: number; w: number; h: number };

function placeChart(client: BoardClient, box: Box, page = 0) {
  const chart: BoardImage = {
    by: client.by,
    page,
    ...box,
    src: CHART.src,
    alt: 'Bar chart of four quarters',
  };
  client.doc.transact(() => imagesOf(client.doc).push([chart]));
}

/** Waits until the wall paints the chart's spots where a picture fitted into `box` puts them. */
async function expectChart(p: Page, box: Box) {
  const points = await p.evaluate(
    ({ box, chart, spots }) => {
      const c = document.querySelector<HTMLCanvasElement>('canvas[data-layer="base"]')!;
      const boxW = box.w * c.width;
      const boxH = box.h * c.height;
      const scale = Math.min(boxW / chart.width, boxH / chart.height);
      const left = box.x * c.width + (boxW - chart.width * scale) / 2;
      const top = box.y * c.height + (boxH - chart.height * scale) / 2;
      return spots.map(({ at: [x, y] }) => [
        (left + x! * scale) / c.width,
        (top + y! * scale) / c.height,
      ]) as [number, number][];
    },
    { box, chart: CHART, spots: CHART_SPOTS },
  );
  await expect
    .poll(
      async () => {
        const px = await shown(p, points, 0);
        return CHART_SPOTS.every((s, i) => paintedIn(s.colour)(px[i]!));
      },
      { timeout: 15_000, interval: 100 },
    )
    .toBe(true);
}

/** The picture addresses a wall asks for, from now on. */
function pictureRequests(p: Page): string[] {
  const asked: string[] = [];
  p.on('request', (r) => {
    if (r.url().includes('/pictures/')) asked.push(r.url());
  });
  return asked;
}

describe('the board on the call wall', () => {
  it("strokes drawn with the mouse and typed text on either wall appear on the other, in the pen's colour", async () => {
    const { host, guest } = await twoOnTheWall();
    const hosts = line(0.35);
    const guests = line(0.6);
    for (const p of [host, guest]) {
      expect((await shown(p, [...hosts.on, ...guests.on])).every(blank)).toBe(true);
    }

    await draw(host, hosts.path);
    await expectShown(host, hosts.on, paintedIn(WHITE));
    await expectShown(guest, hosts.on, paintedIn(WHITE));
    expect((await shown(guest, hosts.off)).every(blank)).toBe(true);

    await rail(guest).getByRole('button', { name: T.redPen }).click();
    await draw(guest, guests.path);
    await expectShown(host, guests.on, paintedIn(RED));
    expect((await shown(host, guests.off)).every(blank)).toBe(true);
    // Both walls end up with the same two strokes.
    for (const p of [host, guest]) {
      expect((await shown(p, hosts.on)).every(paintedIn(WHITE))).toBe(true);
      expect((await shown(p, guests.on)).every(paintedIn(RED))).toBe(true);
    }

    // Typed text travels too, in the pen's colour: look around the start of its first letters.
    const where: Point = [0.3, 0.15];
    const letters: Point[] = [[0.32, 0.165]];
    expect((await shown(host, letters, 12)).every(blank)).toBe(true);
    await rail(guest).getByRole('button', { name: T.text }).click();
    const box = (await stage(guest).getByTestId('board-surface').boundingBox())!;
    await guest.mouse.click(box.x + where[0] * box.width, box.y + where[1] * box.height);
    await stage(guest).getByRole('textbox', { name: T.typeHere }).fill('Plan B');
    await guest.keyboard.press('Enter');
    await expect
      .poll(async () => (await shown(host, letters, 12)).every(paintedIn(RED)), { timeout: 10_000 })
      .toBe(true);
    await snap(host, 'strokes-host');
    await snap(guest, 'strokes-guest');
  });

  it('the Text tool tapped while a field is open adds the text and leaves text mode off', async () => {
    const { host } = await hostOnTheWall();
    await boardLive(host);
    const textTool = rail(host).getByRole('button', { name: T.text });
    await textTool.click();
    const box = (await stage(host).getByTestId('board-surface').boundingBox())!;
    await host.mouse.click(box.x + 0.3 * box.width, box.y + 0.2 * box.height);
    const field = stage(host).getByRole('textbox', { name: T.typeHere });
    await field.fill('Noted');
    // The press takes the focus from the field (which commits it) before the tap lands.
    await textTool.click();
    await field.waitFor({ state: 'detached' });
    expect(await textTool.getAttribute('aria-pressed')).toBe('false');
    await expect
      .poll(async () => (await shown(host, [[0.32, 0.215]], 12)).every(paintedIn(WHITE)), {
        timeout: 10_000,
      })
      .toBe(true);
    // The next press on the board draws rather than opening another field.
    const after = line(0.6);
    await draw(host, after.path);
    await expectShown(host, after.on, paintedIn(WHITE));
    expect(await stage(host).getByRole('textbox').count()).toBe(0);
    expect(await textTool.getAttribute('aria-pressed')).toBe('false');
  });

  it("the host's lock takes the guest's tools and shows the note; unlocking gives them back", async () => {
    const { host, guest } = await twoOnTheWall();
    await rail(guest).getByRole('button', { name: T.whitePen }).waitFor();
    const note = stage(guest).getByRole('status').filter({ hasText: T.lockedNote });
    expect(await note.count()).toBe(0);
    // A guest has no lock.
    expect(await stage(guest).getByRole('button', { name: T.lock }).count()).toBe(0);

    await rail(host).getByRole('button', { name: T.lock }).click();
    await rail(host).getByRole('button', { name: T.unlock, pressed: true }).waitFor();
    await note.waitFor({ timeout: 10_000 });
    await rail(guest).waitFor({ state: 'detached' });
    expect(await pageBar(guest).getByRole('button', { name: T.newPage }).count()).toBe(0);
    expect(
      await stage(guest)
        .getByTestId('board-surface')
        .evaluate((e) => e.style.cursor),
    ).toBe('default');
    // The host keeps every tool and no note.
    await rail(host).getByRole('button', { name: T.whitePen }).waitFor();
    expect(await stage(host).getByText(T.lockedNote).count()).toBe(0);
    await snap(guest, 'locked-guest');
    await snap(host, 'locked-host');

    // The locked guest's pen leaves no mark.
    const refused = line(0.35);
    await draw(guest, refused.path);
    expect((await shown(guest, refused.on)).every(blank)).toBe(true);
    // The host still draws, and the guest sees it.
    const hosts = line(0.5);
    await draw(host, hosts.path);
    await expectShown(guest, hosts.on, paintedIn(WHITE));

    await rail(host).getByRole('button', { name: T.unlock }).click();
    await rail(host).getByRole('button', { name: T.lock, pressed: false }).waitFor();
    await rail(guest).getByRole('button', { name: T.whitePen }).waitFor({ timeout: 10_000 });
    await note.waitFor({ state: 'detached' });
    await pageBar(guest).getByRole('button', { name: T.newPage }).waitFor();
    expect(await rail(guest).getByRole('button', { name: T.unlock }).count()).toBe(0);

    // Drawing again reaches the host; the stroke refused while locked never does.
    const after = line(0.65);
    await draw(guest, after.path);
    await expectShown(host, after.on, paintedIn(WHITE), 20_000);
    expect((await shown(host, refused.on)).every(blank)).toBe(true);
    await snap(guest, 'unlocked-guest');
  });

  it('page turns on one wall are followed by the other', async () => {
    const { host, guest } = await twoOnTheWall();
    const current = (p: Page) =>
      pageBar(p).locator('[aria-current="page"]').getAttribute('aria-label');
    for (const p of [host, guest]) expect(await current(p)).toBe(T.page(1, 1));
    const first = line(0.4);
    await draw(host, first.path);
    await expectShown(guest, first.on, paintedIn(WHITE));

    // The host opens a new page: the guest follows to it, and sees the first page's writing go.
    await pageBar(host).getByRole('button', { name: T.newPage }).click();
    await expect.poll(() => current(host)).toBe(T.page(2, 2));
    await expect.poll(() => current(guest), { timeout: 10_000 }).toBe(T.page(2, 2));
    await expectShown(guest, first.on, blank);
    const second = line(0.55);
    await draw(host, second.path);
    await expectShown(guest, second.on, paintedIn(WHITE));
    await snap(guest, 'page-2-guest');

    // The guest turns back: the host follows.
    await pageBar(guest)
      .getByRole('button', { name: T.page(1, 2) })
      .click();
    await expect.poll(() => current(host), { timeout: 10_000 }).toBe(T.page(1, 2));
    await expectShown(host, first.on, paintedIn(WHITE));
    await expectShown(host, second.on, blank);

    // While locked the guest may look at another page on its own; the host's next turn
    // brings it along again.
    await rail(host).getByRole('button', { name: T.lock }).click();
    await stage(guest).getByText(T.lockedNote).waitFor({ timeout: 10_000 });
    await pageBar(guest)
      .getByRole('button', { name: T.page(2, 2) })
      .click();
    await expect.poll(() => current(guest)).toBe(T.page(2, 2));
    await host.waitForTimeout(1000);
    expect(await current(host)).toBe(T.page(1, 2));
    await pageBar(host).getByRole('button', { name: T.newPage }).click();
    await expect.poll(() => current(guest), { timeout: 10_000 }).toBe(T.page(3, 3));
    await snap(guest, 'page-3-guest');
  });

  it('a picture placed by another participant shows on both walls, under the strokes', async () => {
    const { host, guest, code } = await twoOnTheWall();
    const asked = { host: pictureRequests(host), guest: pictureRequests(guest) };
    const { client } = await boardParticipant(code);
    const box = { x: 0.5, y: 0.25, w: 0.4, h: 0.5 };
    placeChart(client, box);
    await client.flushed();
    for (const p of [host, guest]) await expectChart(p, box);

    // A stroke across the picture lies above it on both walls.
    const across = line(0.5, 0.4, 0.95);
    await draw(guest, across.path);
    for (const p of [host, guest]) await expectShown(p, across.on, paintedIn(WHITE));
    // Fetched once per wall, from the room service rather than the page's own origin.
    expect(asked).toEqual({ host: [CHART_URL], guest: [CHART_URL] });
    await snap(host, 'picture-host');
    await snap(guest, 'picture-guest');
    await host.screenshot({ path: artifact('board-picture-wall.png') });
  });

  it('after a shared screen the board comes back on its page, with its drawing and pictures', async () => {
    const { host, code } = await hostOnTheWall();
    await boardLive(host);
    const asked = pictureRequests(host);
    const current = () => pageBar(host).locator('[aria-current="page"]').getAttribute('aria-label');
    // Another participant writes on page 2 and turns everyone to it.
    const { client, join } = await boardParticipant(code);
    const box = { x: 0.1, y: 0.1, w: 0.35, h: 0.45 };
    placeChart(client, box, 1);
    const stroke = line(0.7);
    client.draw(stroke.path.flat(), { page: 1, color: 'good' });
    client.showPage(1);
    await client.flushed();
    await expect.poll(current, { timeout: 10_000 }).toBe(T.page(2, 2));
    await expectChart(host, box);
    await expectShown(host, stroke.on, paintedIn(GREEN));

    const sharer = await new VideoParticipant().connect(join);
    afterThisTest(() => sharer.leave());
    await sharer.publish('screen');
    await host.getByRole('region', { name: T.screenShare }).waitFor({ timeout: 30_000 });
    expect(await host.locator('canvas[data-layer]').count()).toBe(0);

    await host.getByRole('button', { name: T.showBoard }).click();
    await host.getByRole('region', { name: T.board }).waitFor();
    expect(await current()).toBe(T.page(2, 2));
    await expectChart(host, box);
    await expectShown(host, stroke.on, paintedIn(GREEN));
    // A new canvas loads its pictures afresh.
    expect(asked).toEqual([CHART_URL, CHART_URL]);
    await snap(host, 'after-share');
  });
});
