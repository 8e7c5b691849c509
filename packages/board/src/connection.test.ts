import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { startBoardServer, type TestBoardServer } from '../testing/server.ts';
import { sleep, until } from '../testing/wait.ts';
import { LOCAL, openBoard, type BoardSession, type Link } from './connection.ts';
import { clearPage, imagesOf, readStrokes, strokesOf, textsOf } from './model.ts';

let server: TestBoardServer;
const open: BoardSession[] = [];
let docNo = 0;

beforeAll(async () => {
  server = await startBoardServer();
});
afterAll(async () => {
  await server.stop();
});
afterEach(() => {
  for (const s of open.splice(0)) s.close();
});

interface Client {
  session: BoardSession;
  links: Link[];
  refreshes: number;
}

function client(
  document: string,
  ticket: string,
  refreshTicket: () => Promise<string> = () => Promise.reject(new Error('no refresh')),
): Client {
  const c: Client = { session: undefined as unknown as BoardSession, links: [], refreshes: 0 };
  c.session = openBoard({
    url: server.url,
    document,
    ticket,
    refreshTicket: () => {
      c.refreshes += 1;
      return refreshTicket();
    },
    onChange: (s) => {
      if (c.links.at(-1) !== s.link) c.links.push(s.link);
    },
    refusedRetryMs: 100,
  });
  c.links.unshift(c.session.state.link);
  open.push(c.session);
  return c;
}

const newDoc = () => `meeting-${++docNo}`;
const live = (c: Client) => c.session.state.link === 'live' && c.session.provider.isSynced;
const draw = (c: Client, by: string, page = 0) =>
  c.session.state.doc.transact(() => {
    strokesOf(c.session.state.doc).push([
      { by, page, color: 'ink', width: 0.0025, points: [0.1, 0.2, 0.3, 0.4] },
    ]);
  }, LOCAL);
const bys = (c: Client) => readStrokes(c.session.state.doc).map((s) => s.by);

async function pair() {
  const name = newDoc();
  const a = client(name, server.issue('host'));
  const b = client(name, server.issue('guest'));
  await until('both live', () => live(a) && live(b));
  return { name, a, b };
}

describe('board connection against a real board server', () => {
  it('goes from connecting to live, and undo takes back only its own changes', async () => {
    const { a, b } = await pair();
    expect(a.links.slice(0, 2)).toEqual(['connecting', 'live']);
    draw(a, 'a');
    await sleep(600); // separate undo steps
    draw(b, 'b');
    await until('strokes everywhere', () => bys(a).length === 2 && bys(b).length === 2);
    a.session.state.undo.undo();
    await until('undo reaches the other screen', () => bys(b).length === 1);
    expect(bys(a)).toEqual(['b']);
    expect(bys(b)).toEqual(['b']);
    expect(a.session.state.undo.undoStack).toHaveLength(0);
    expect(b.session.state.undo.undoStack).toHaveLength(1);
  });

  it('clearing a page and one undo bring back strokes, texts and pictures together', async () => {
    const { a, b } = await pair();
    const bdoc = b.session.state.doc;
    bdoc.transact(() => {
      strokesOf(bdoc).push([{ by: 'b', page: 0, color: 'ink', width: 0.01, points: [0, 0] }]);
      textsOf(bdoc).push([
        { by: 'b', page: 0, color: 'mark', x: 0.1, y: 0.1, size: 0.034, text: 'hi' },
      ]);
      imagesOf(bdoc).push([
        { by: 'x', page: 0, x: 0, y: 0, w: 0.2, h: 0.2, src: '/a.png', alt: 'a' },
      ]);
    });
    const adoc = a.session.state.doc;
    await until('board arrives', () => imagesOf(adoc).length === 1);
    clearPage(adoc, 0, LOCAL);
    await until('cleared everywhere', () => strokesOf(bdoc).length === 0);
    expect([textsOf(bdoc).length, imagesOf(bdoc).length]).toEqual([0, 0]);
    expect(a.session.state.undo.undoStack).toHaveLength(1);
    a.session.state.undo.undo();
    await until('restored everywhere', () => imagesOf(bdoc).length === 1);
    expect([strokesOf(bdoc).length, textsOf(bdoc).length]).toEqual([1, 1]);
  });

  it('keeps drawing while the server is away and merges after the reconnect', async () => {
    const { a, b } = await pair();
    await server.pause();
    await until('both see the drop', () => a.links.includes('offline') && !live(b));
    draw(a, 'offline-a');
    draw(b, 'offline-b');
    expect(bys(a)).toEqual(['offline-a']);
    await server.resume();
    await until('merged', () => bys(a).length === 2 && bys(b).length === 2, 15_000);
    expect(bys(a).sort()).toEqual(['offline-a', 'offline-b']);
    expect(Y.encodeStateVector(a.session.state.doc)).toEqual(
      Y.encodeStateVector(b.session.state.doc),
    );
  });

  it.each([
    { name: 'uses the fresh ticket', refreshOk: true },
    { name: 'keeps the old ticket when the refresh fails', refreshOk: false },
  ])('after a disconnect the next authentication $name', async ({ refreshOk }) => {
    const first = server.issue('guest');
    const fresh = server.issue('guest');
    const c = client(newDoc(), first, () =>
      refreshOk ? Promise.resolve(fresh) : Promise.reject(new Error('ticket route down')),
    );
    await until('live', () => live(c));
    const seen = server.tokensSeen.length;
    await server.restart();
    await until('live again', () => server.tokensSeen.length > seen && live(c), 15_000);
    expect(c.refreshes).toBeGreaterThanOrEqual(1);
    expect(server.tokensSeen.at(-1)).toBe(refreshOk ? fresh : first);
    expect(c.session.ticket).toBe(refreshOk ? fresh : first);
  });

  it.each([
    { name: 'with a fresh ticket', refreshOk: true },
    { name: 'when the refresh fails', refreshOk: false },
  ])('lifting the lock runs the connection again $name', async ({ refreshOk }) => {
    const name = newDoc();
    const host = client(name, server.issue('host'));
    const first = server.issue('guest');
    const fresh = server.issue('guest');
    const guest = client(name, first, () =>
      refreshOk ? Promise.resolve(fresh) : Promise.reject(new Error('down')),
    );
    await until('both live', () => live(host) && live(guest));
    await server.setLocked(name, true);
    await until('guest sees the lock', () => guest.session.state.locked);
    // A stroke finished at the moment of the lock: the server refuses it.
    draw(guest, 'refused');
    await sleep(200);
    expect(bys(host)).toEqual([]);
    const seen = server.tokensSeen.length;
    await server.setLocked(name, false);
    await until('refused stroke arrives', () => bys(host).includes('refused'), 10_000);
    expect(guest.session.state.locked).toBe(false);
    expect(server.tokensSeen.slice(seen)).toContain(refreshOk ? fresh : first);
    // Later strokes no longer wait on the refused one.
    draw(guest, 'later');
    await until('later stroke arrives', () => bys(host).includes('later'));
  });

  it('tearing down while an unlock refresh is pending reconnects nothing', async () => {
    const name = newDoc();
    let answer: (t: string) => void = () => {};
    const later = server.issue('guest');
    const guest = client(
      name,
      server.issue('guest'),
      () => new Promise<string>((r) => (answer = r)),
    );
    await until('live', () => live(guest));
    await server.setLocked(name, true);
    await until('locked', () => guest.session.state.locked);
    await server.setLocked(name, false);
    await until('refresh asked', () => guest.refreshes === 1);
    const changes = guest.links.length;
    guest.session.close();
    const seen = server.tokensSeen.length;
    answer(later);
    await sleep(400);
    expect(server.tokensSeen.length).toBe(seen);
    expect(guest.links.length).toBe(changes);
    expect(guest.session.ticket).not.toBe(later);
  });

  it('a refused ticket shows offline and recovers with a fresh one', async () => {
    const stale = server.issue('guest');
    server.revoke(stale);
    const fresh = server.issue('guest');
    const c = client(newDoc(), stale, () => Promise.resolve(fresh));
    await until('offline', () => c.links.includes('offline'));
    draw(c, 'local');
    expect(bys(c)).toEqual(['local']);
    await until('live with the fresh ticket', () => live(c) && c.session.ticket === fresh, 10_000);
    await until('admitted', () => c.session.provider.isAuthenticated);
  });
});
