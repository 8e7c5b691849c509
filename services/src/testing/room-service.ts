// The room service with its board server in this process, on free ports and
// over a throw-away data folder with the demo data: what the route tests of
// services/src/room/ talk to. The clock is the test's to move.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import { BoardServer } from '../board/server.ts';
import { openDatabase } from '../core/db.ts';
import { ensureDemoData } from '../core/demo.ts';
import { Store } from '../core/store.ts';
import { RoomService } from '../room/service.ts';
import { RoomApi, RoomApiError } from './api.ts';

export const LK = { key: 'APItestkey', secret: 's'.repeat(43) };
export const KEYS = {
  ticketKey: 't'.repeat(43),
  participantKey: 'p'.repeat(43),
  adminToken: 'a'.repeat(43),
};

export interface RoomServiceUnderTest {
  store: Store;
  board: BoardServer;
  room: RoomService;
  api: RoomApi;
  /** What both services take for now; tests move it and put it back. */
  clock: number;
  /** The conference rooms the service asked to close, by name. */
  closedRooms: string[];
  /** A freshly enrolled screen's secret. */
  newScreen(roomName?: string): Promise<string>;
}

/** Starts the services before the file's tests and stops them after; read the fields inside tests. */
export function startRoomService(): RoomServiceUnderTest {
  let dir = '';
  const t = {
    clock: Date.now(),
    closedRooms: [] as string[],
    newScreen: async (roomName?: string) => {
      const { code } = t.room.admin.mintCode(roomName);
      return (await t.api.enrol(code)).secret;
    },
  } as RoomServiceUnderTest;

  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), 'corvane-room-'));
    t.store = new Store(openDatabase(join(dir, 'corvane.db')));
    await ensureDemoData(t.store, t.clock);
    t.board = new BoardServer({
      port: 0,
      store: t.store,
      ticketKey: KEYS.ticketKey,
      now: () => t.clock,
    });
    await t.board.start();
    t.room = new RoomService({
      store: t.store,
      conference: {
        url: 'ws://127.0.0.1:7880',
        ...LK,
        closeRoom: async (name) => void t.closedRooms.push(name),
      },
      boards: t.board,
      port: 0,
      siteRoot: 'http://127.0.0.1:8787',
      ...KEYS,
      now: () => t.clock,
      clockMs: 25,
    });
    await t.room.start();
    t.api = new RoomApi(t.room.url);
  });

  afterAll(async () => {
    await t.room?.stop();
    await t.board?.stop();
    t.store?.db.close();
    rmSync(dir, { recursive: true, force: true });
  });

  return t;
}

/** The refusal of a call, with its error body already checked by the record. */
export async function refusal(
  p: Promise<unknown>,
): Promise<{ status: number; code: string; message: string }> {
  try {
    await p;
  } catch (err) {
    if (err instanceof RoomApiError)
      return { status: err.status, code: err.code, message: err.message };
    throw err;
  }
  throw new Error('the call was not refused');
}
