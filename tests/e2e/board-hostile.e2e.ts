// A participant that writes junk of every shape into a live board while two walls show it: the
// board document is open to every participant, browsers that joined by link included, and the
// board server keeps it. Both walls must keep working, draw what is sound, and be back to normal
// once the junk is gone.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import {
  blank,
  boardParticipant,
  draw,
  expectShown,
  GREEN,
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
} from './support/board.ts';

setUpBoardStack();

/** The last page a board may have, counted from 1 as the page bar shows it. */
const LAST_PAGE = 1000;

/** A line across the board at height `y`, flat as a stroke stores it. */
const across = (y: number) => line(y).path.flat();

const sound = {
  stroke: (y: number, color = 'good') => ({
    by: 'hostile',
    page: 0,
    color,
    width: 0.004,
    points: across(y),
  }),
  text: { by: 'hostile', page: 0, color: 'good', x: 0.05, y: 0.85, size: 0.05, text: '' },
  image: { by: 'hostile', page: 0, x: 0.1, y: 0.1, w: 0.2, h: 0.2, src: '/none.png', alt: '' },
};

/** Every junk stroke would cross the line at this height if it were drawn. */
const JUNK_Y = 0.75;
const junkStroke = sound.stroke(JUNK_Y, 'warn');

/** One bad value per row: a field of a sound entry, or the whole entry. */
const JUNK_STROKES: unknown[] = [
  { ...junkStroke, page: 1e12 },
  { ...junkStroke, page: LAST_PAGE },
  { ...junkStroke, page: -1 },
  { ...junkStroke, page: 0.5 },
  { ...junkStroke, page: '0' },
  { ...junkStroke, page: null },
  { ...junkStroke, width: 1e308 },
  { ...junkStroke, width: -0.01 },
  { ...junkStroke, width: 'thick' },
  { ...junkStroke, points: [0.1, JUNK_Y, 5e9, JUNK_Y] },
  { ...junkStroke, points: [0.1, JUNK_Y, -3, JUNK_Y] },
  { ...junkStroke, points: [0.1, JUNK_Y, 'x', JUNK_Y] },
  { ...junkStroke, points: [0.5] },
  { ...junkStroke, points: { 0: 0.1, 1: JUNK_Y, length: 2 } },
  { ...junkStroke, points: 'M 0 0 L 1 1' },
  { ...junkStroke, color: 12 },
  { ...junkStroke, color: null },
  null,
  42,
  'stroke',
  [0.1, JUNK_Y, 0.9, JUNK_Y],
  true,
];
const JUNK_TEXTS: unknown[] = [
  { ...sound.text, y: JUNK_Y, text: 'junk', page: 2 ** 40 },
  { ...sound.text, y: JUNK_Y, text: 'junk', size: 1e6 },
  { ...sound.text, y: JUNK_Y, text: 'junk', size: 0 },
  { ...sound.text, y: JUNK_Y, text: 'junk', x: -4 },
  { ...sound.text, y: JUNK_Y, text: 'junk', x: 1e300 },
  { ...sound.text, y: JUNK_Y, text: ['junk'] },
  { ...sound.text, y: JUNK_Y, text: 7 },
  'text',
];
const JUNK_IMAGES: unknown[] = [
  { ...sound.image, page: Number.MAX_SAFE_INTEGER },
  { ...sound.image, w: 1e300 },
  { ...sound.image, h: -1 },
  { ...sound.image, src: 42 },
  { ...sound.image, src: `/${'x'.repeat(10_000)}.png` },
  null,
];

const current = (p: Page) => pageBar(p).locator('[aria-current="page"]').getAttribute('aria-label');
const pageButtons = (p: Page) => pageBar(p).getByRole('button', { name: /^Page \d+ of \d+$/ });

describe('a hostile participant on a live board', () => {
  it('junk of every shape leaves both walls working and drawing what is sound, until it is gone', async () => {
    const { host, guest, code } = await twoOnTheWall();
    const walls = [host, guest];
    const { client: hostile } = await boardParticipant(code);
    // Another one writes the board's names as the wrong kinds of shared containers.
    const { client: mixer } = await boardParticipant(code);

    const good = line(0.3);
    const odd = ['constructor', '__proto__', 'toString'].map((color, i) => ({
      ...sound.stroke(0.4 + i * 0.08, color),
      by: color,
    }));
    const junkLine = line(JUNK_Y);
    hostile.doc.transact(() => {
      const strokes = hostile.doc.getArray('strokes');
      const texts = hostile.doc.getArray('texts');
      strokes.push(JUNK_STROKES);
      // Shared containers where plain entries belong.
      const nested = new Y.Map<unknown>();
      strokes.push([nested, new Y.Array<unknown>()]);
      nested.set('page', 0);
      nested.set('points', across(JUNK_Y));
      texts.push([new Y.Text('junk')]);
      texts.push(JUNK_TEXTS);
      hostile.doc.getArray('images').push(JUNK_IMAGES);
      // Sound, but for colours that are members of every object: drawn in the ordinary pen.
      strokes.push([sound.stroke(0.3), ...odd]);
      // Sound, on the last page a board may have; and a text far too long, drawn cut.
      strokes.push([{ ...sound.stroke(0.3), page: LAST_PAGE - 1 }]);
      texts.push([{ ...sound.text, text: 'W'.repeat(200_000) }]);
      hostile.doc.getMap('view').set('page', 1e9);
    });
    mixer.doc.transact(() => {
      mixer.doc.getMap('strokes').set('page', 1e12);
      mixer.doc.getMap('texts').set('0', { page: -1 });
      mixer.doc.getArray('view').push([{ page: 1e9 }]);
      mixer.doc.getText('images').insert(0, 'junk');
    });
    await hostile.flushed();
    await mixer.flushed();

    const letters: [number, number][] = [[0.07, 0.87]];
    for (const p of walls) {
      await expectShown(p, good.on, paintedIn(GREEN));
      for (const o of odd) await expectShown(p, line(o.points[1]!).on, paintedIn(WHITE));
      await expect
        .poll(async () => (await shown(p, letters, 12)).every(paintedIn(GREEN)), {
          timeout: 10_000,
        })
        .toBe(true);
      expect((await shown(p, junkLine.on)).every(blank)).toBe(true);
      // Every page up to the cap has its button; no page can be added past it; the call goes on.
      await expect.poll(() => pageButtons(p).count(), { timeout: 10_000 }).toBe(LAST_PAGE);
      expect(await current(p)).toBe(T.page(1, LAST_PAGE));
      expect(await pageBar(p).getByRole('button', { name: T.newPage }).count()).toBe(0);
      await p.locator('.dock').waitFor();
    }
    await snap(host, 'hostile-host');

    // The page bar is usable at the cap: the host turns to the last page, the guest follows,
    // and both show its button within the board.
    await pageBar(host)
      .getByRole('button', { name: T.page(LAST_PAGE, LAST_PAGE) })
      .click();
    for (const p of walls) {
      await expect.poll(() => current(p), { timeout: 10_000 }).toBe(T.page(LAST_PAGE, LAST_PAGE));
      await expectShown(p, good.on, paintedIn(GREEN));
      const board = (await stage(p).getByTestId('board-surface').boundingBox())!;
      const button = (await pageBar(p).locator('[aria-current="page"]').boundingBox())!;
      expect(button.x).toBeGreaterThanOrEqual(board.x);
      expect(button.x + button.width).toBeLessThanOrEqual(board.x + board.width);
    }
    await snap(guest, 'hostile-last-page');
    await pageBar(guest)
      .getByRole('button', { name: T.page(1, LAST_PAGE) })
      .click();
    await expect.poll(() => current(host), { timeout: 10_000 }).toBe(T.page(1, LAST_PAGE));

    // The tools still respond, on both walls.
    await rail(host).getByRole('button', { name: T.redPen }).click();
    const hosts = line(0.6);
    await draw(host, hosts.path);
    for (const p of walls) await expectShown(p, hosts.on, paintedIn(RED));

    // The junk goes: everything the hostile participant wrote, and the mixed-up containers.
    hostile.doc.transact(() => {
      for (const name of ['strokes', 'texts', 'images']) {
        const arr = hostile.doc.getArray(name);
        const entries = arr.toArray();
        for (let i = entries.length - 1; i >= 0; i--) if (!isWalls(entries[i])) arr.delete(i, 1);
      }
      hostile.doc.getMap('view').set('page', 0);
    });
    mixer.doc.transact(() => {
      mixer.doc.getMap('strokes').delete('page');
      mixer.doc.getMap('texts').delete('0');
      mixer.doc.getArray('view').delete(0, 1);
      mixer.doc.getText('images').delete(0, 4);
    });
    await hostile.flushed();
    await mixer.flushed();

    for (const p of walls) {
      await expect.poll(() => pageButtons(p).count(), { timeout: 10_000 }).toBe(1);
      expect(await current(p)).toBe(T.page(1, 1));
      await pageBar(p).getByRole('button', { name: T.newPage }).waitFor();
      await expectShown(p, good.on, blank);
      await expectShown(p, hosts.on, paintedIn(RED));
    }
    const guests = line(0.2);
    await draw(guest, guests.path);
    for (const p of walls) await expectShown(p, guests.on, paintedIn(WHITE));
    await snap(host, 'hostile-recovered');
  });
});

/** Whether an entry is one a wall wrote: everything else is the hostile participant's. */
function isWalls(entry: unknown): boolean {
  if (typeof entry !== 'object' || entry === null || entry instanceof Y.AbstractType) return false;
  const by = (entry as { by?: unknown }).by;
  return (
    typeof by === 'string' && !['hostile', 'constructor', '__proto__', 'toString'].includes(by)
  );
}
