import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { controlOf, strokesOf } from '@corvane/board/model';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { openDatabase } from '../core/db.ts';
import { ensureDemoData } from '../core/demo.ts';
import { Store, type MeetingRow } from '../core/store.ts';
import { issueTicket, TICKET_LIFETIME_MS, type Role } from '../core/tickets.ts';
import { BoardClient } from '../testing/board.ts';
import { BoardServer } from './server.ts';

const KEY = 'b'.repeat(43);
let dir: string;
let store: Store;
let board: BoardServer;
const clock = Date.now();
const open: BoardClient[] = [];

function meeting(): MeetingRow {
  return store.insertMeeting({
    title: 'Board test',
    roomId: null,
    accountId: null,
    startsAt: null,
    durationMin: 60,
    state: 'live',
    now: clock,
  });
}

function ticket(m: MeetingRow, participant: string, role: Role, at = clock): string {
  return issueTicket(KEY, { document: m.id, participant, role }, at);
}

async function connect(
  m: MeetingRow,
  participant: string,
  role: Role,
  server = board,
): Promise<BoardClient> {
  const c = await BoardClient.open(
    { url: server.url, document: m.id, ticket: ticket(m, participant, role) },
    participant,
    {
      refreshTicket: async () => ticket(m, participant, role),
    },
  );
  open.push(c);
  return c;
}

/** What the server holds now, seen by a client that connects afresh. */
async function serverStrokes(m: MeetingRow, server = board): Promise<string[]> {
  const c = await connect(m, 'observer', 'guest', server);
  const points = c.strokes.map((s) => `${s.by}:${s.points.join(',')}`);
  c.destroy();
  return points;
}

async function setLocked(m: MeetingRow, locked: boolean): Promise<void> {
  store.setLocked(m, locked);
  await board.setLocked(m.id, locked);
}

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), 'corvane-board-'));
  store = new Store(openDatabase(join(dir, 'corvane.db')));
  await ensureDemoData(store, clock);
  board = new BoardServer({ port: 0, store, ticketKey: KEY, now: () => clock });
  await board.start();
});

afterEach(() => {
  for (const c of open.splice(0)) c.destroy();
});

afterAll(async () => {
  await board?.stop();
  store?.db.close();
  rmSync(dir, { recursive: true, force: true });
});

describe('tickets at the board server', () => {
  it('a valid ticket for this document admits a read-write connection', async () => {
    const c = await connect(meeting(), 'p1', 'guest');
    expect(c.scope).toBe('read-write');
  });

  it.each([
    [
      'expired',
      'expired',
      (m: MeetingRow) => ticket(m, 'p1', 'host', clock - TICKET_LIFETIME_MS - 1),
    ],
    [
      'forged',
      'forged',
      (m: MeetingRow) =>
        issueTicket('f'.repeat(43), { document: m.id, participant: 'p1', role: 'host' }, clock),
    ],
    ['for another document', 'other-document', () => ticket(meeting(), 'p1', 'host')],
    ['not a ticket at all', 'malformed', () => 'hello'],
  ])('a ticket that is %s is refused', async (_name, reason, make) => {
    const m = meeting();
    await expect(
      BoardClient.open({ url: board.url, document: m.id, ticket: make(m) }, 'p1', {
        timeoutMs: 5000,
      }),
    ).rejects.toThrow(`board refused the ticket: ticket ${reason}`);
  });

  it('a valid ticket for a meeting that ended is refused', async () => {
    const m = meeting();
    const t = ticket(m, 'p1', 'host');
    store.markEnded(m, clock);
    await expect(
      BoardClient.open({ url: board.url, document: m.id, ticket: t }, 'p1'),
    ).rejects.toThrow(/refused/);
  });
});

describe('the lock', () => {
  it("a locked guest's stroke is not applied while the host's is, and arrives after unlock", async () => {
    const m = meeting();
    const host = await connect(m, 'host', 'host');
    const guest = await connect(m, 'guest', 'guest');

    await setLocked(m, true);
    await guest.until(() => guest.locked);
    await host.until(() => host.locked);

    guest.draw([0.1, 0.1, 0.2, 0.2]);
    host.draw([0.5, 0.5, 0.6, 0.6]);
    await host.flushed();
    await guest.until(() => guest.strokes.some((s) => s.by === 'host'));
    // Give a wrongly applied update time to travel before checking it did not.
    await new Promise((r) => setTimeout(r, 200));
    expect(host.strokes.map((s) => s.by)).toEqual(['host']);
    expect(await serverStrokes(m)).toEqual(['host:0.5,0.5,0.6,0.6']);

    await setLocked(m, false);
    await guest.until(() => !guest.locked);
    // As a screen does when it sees the lock lifted: authenticate and sync again.
    await guest.reconnect();
    await host.until(() => host.strokes.some((s) => s.by === 'guest'));
    expect((await serverStrokes(m)).sort()).toEqual([
      'guest:0.1,0.1,0.2,0.2',
      'host:0.5,0.5,0.6,0.6',
    ]);
  });

  it('a guest who connects while locked is read-only; a host is not', async () => {
    const m = meeting();
    await setLocked(m, true);
    const guest = await connect(m, 'guest', 'guest');
    const host = await connect(m, 'host', 'host');
    expect(guest.locked).toBe(true);
    expect(guest.scope).toBe('readonly');
    expect(host.scope).toBe('read-write');
  });

  it('a client cannot lift the lock by writing the control map itself', async () => {
    const m = meeting();
    await setLocked(m, true);
    const host = await connect(m, 'host', 'host');
    controlOf(host.doc).set('locked', false);
    await host.until(() => host.locked, 5000);
    expect(host.locked).toBe(true);
    const guest = await connect(m, 'guest', 'guest');
    expect(guest.locked).toBe(true);
  });
});

describe('persistence', () => {
  it('documents survive a restart of the board server', async () => {
    const m = meeting();
    const c = await connect(m, 'host', 'host');
    c.draw([0.3, 0.3, 0.4, 0.4]);
    await c.flushed();
    c.destroy();
    await board.stop();
    board = new BoardServer({ port: 0, store, ticketKey: KEY, now: () => clock });
    await board.start();
    expect(await serverStrokes(m)).toEqual(['host:0.3,0.3,0.4,0.4']);
  });
});

describe('the size cap', () => {
  const CAP = 16 * 1024;
  let small: BoardServer;
  const log: string[] = [];

  beforeAll(async () => {
    small = new BoardServer({
      port: 0,
      store,
      ticketKey: KEY,
      now: () => clock,
      maxDocumentBytes: CAP,
      log: (line) => log.push(line),
    });
    await small.start();
  });

  afterAll(async () => {
    await small?.stop();
  });

  /** The points of a scribble: about 18 bytes each in the document. */
  const scribble = (n: number) =>
    Array.from({ length: 2 * n }, (_, i) => ((i * 7919) % 1000) / 1000);
  const authors = async (m: MeetingRow) =>
    (await serverStrokes(m, small)).map((s) => s.slice(0, s.indexOf(':')));

  it('refuses an update that would grow a board past the cap and keeps taking those that fit', async () => {
    const m = meeting();
    const a = await connect(m, 'a', 'host', small);
    const b = await connect(m, 'b', 'guest', small);
    a.draw(scribble(600));
    await a.flushed();
    await b.until(() => b.strokes.length === 1);

    // About 7 KB on top of 11: past the cap.
    b.draw(scribble(400));
    await b.until(() => log.some((l) => l.includes(`grow ${m.id} past ${CAP} bytes`)));
    a.draw(scribble(10));
    await a.flushed();
    // The refused participant stays connected and keeps seeing the others' writing.
    await b.until(() => b.strokes.filter((s) => s.by === 'a').length === 2);
    expect(b.provider.hasUnsyncedChanges).toBe(true);
    expect(await authors(m)).toEqual(['a', 'a']);
    expect(a.strokes.map((s) => s.by)).toEqual(['a', 'a']);

    // Clearing makes room: the refused stroke goes through on its sender's next connection.
    a.doc.transact(() => strokesOf(a.doc).delete(0, 2));
    await a.flushed();
    await b.reconnect();
    await a.until(() => a.strokes.some((s) => s.by === 'b'));
    expect(await authors(m)).toEqual(['b']);
  });

  it('a board already at the cap still takes a change that shrinks it', async () => {
    const m = meeting();
    const a = await connect(m, 'a', 'host', small);
    // Fill to just under the cap, one fitting stroke at a time.
    const full = () => log.some((l) => l.includes(m.id));
    while (!full()) {
      a.draw(scribble(60));
      await a.until(() => !a.provider.hasUnsyncedChanges || full());
    }
    const b = await connect(m, 'b', 'guest', small);
    const kept = b.strokes.length;
    expect(kept).toBeGreaterThan(5);
    b.doc.transact(() => strokesOf(b.doc).delete(0, kept));
    await b.flushed();
    expect(await authors(m)).toEqual([]);
  });
});
