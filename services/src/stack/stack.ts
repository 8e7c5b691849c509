import { createSocket } from 'node:dgram';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join, resolve } from 'node:path';
import { ACCOUNT_BASE, SCREEN_BASE } from '@corvane/rooms';
import { BoardServer } from '../board/server.ts';
import { openDatabase } from '../core/db.ts';
import { DEMO_ACCOUNTS, ensureDemoData, type DemoAccount } from '../core/demo.ts';
import { loadOrCreateKeys, type StackKeys } from '../core/keys.ts';
import { SpeechKeys } from '../core/speech-keys.ts';
import { Store } from '../core/store.ts';
import { LivekitProcess, REPO_ROOT } from '../livekit/server.ts';
import type { AdminOps } from '../room/admin.ts';
import { aiAdminRoutes } from '../room/ai-admin.ts';
import { LiveAi } from '../room/ai-live-routes.ts';
import { aiRoutes, type SpeechEndpoint } from '../room/ai-routes.ts';
import { RoomService, type Route } from '../room/service.ts';
import { voiceAdminRoutes } from '../room/voice-admin.ts';
import { PocketsphinxRecogniser } from '../speech/pocketsphinx.ts';
import type { Recogniser } from '../speech/recogniser.ts';
import { startSpeechService, type SpeechService } from '../speech/service.ts';

export const DEFAULT_PORTS = {
  room: 8787,
  board: 8788,
  livekit: 7880,
  livekitUdp: 7882,
  speech: 8789,
} as const;
export const DEFAULT_DATA_DIR = join(REPO_ROOT, '.cache', 'stack-data');
export const DEFAULT_SITE_ROOT = 'http://127.0.0.1:8787';

export interface StackOptions {
  /** Where the database and keys live; `.cache/stack-data` by default. */
  dataDir?: string;
  /** Ports; 0 picks a free one. Defaults: room 8787, board 8788, livekit 7880 (UDP 7882). */
  ports?: Partial<Record<keyof typeof DEFAULT_PORTS, number>>;
  /** Root of join links; the room service's own address when ports are not the defaults. */
  siteRoot?: string;
  /** How often meetings past their end time are closed (ms). */
  clockMs?: number;
  log?: (line: string) => void;
  /** Further routes of the room service (the AI routes). */
  routes?: Route[];
  /** The speech service's WebSocket address handed out with speech keys; see `RunningStack.speech`. */
  speechWsUrl?: string;
  /** What our own speech service recognises with (pocketsphinx unless set); unused with `speechWsUrl`. */
  speechRecogniser?: Recogniser;
  /** A part of the stack stopped by itself. */
  onFault?: (part: 'livekit' | 'board', detail: string) => void;
}

export interface RunningStack {
  apiBase: string;
  boardUrl: string;
  livekitUrl: string;
  livekitHttpUrl: string;
  siteRoot: string;
  dataDir: string;
  keys: StackKeys;
  store: Store;
  admin: AdminOps;
  demoAccounts: readonly DemoAccount[];
  room: RoomService;
  board: BoardServer;
  livekit: LivekitProcess;
  /** The one set of speech keys: the room service mints them, the speech service redeems them. */
  speechKeys: SpeechKeys;
  /** Where keys send clients; set `wsUrl` once the speech service listens. */
  speech: SpeechEndpoint;
  /** Our own speech service (with its fault controls); none when `speechWsUrl` named another. */
  speechService: SpeechService | undefined;
  /** Parts that stopped by themselves, with what they said. */
  faults: { part: 'livekit' | 'board'; detail: string }[];
  stop(): Promise<void>;
}

async function freeTcpPort(): Promise<number> {
  return new Promise((res, rej) => {
    const s = createServer();
    s.once('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const port = (s.address() as { port: number }).port;
      s.close(() => res(port));
    });
  });
}

async function freeUdpPort(): Promise<number> {
  return new Promise((res, rej) => {
    const s = createSocket('udp4');
    s.once('error', rej);
    s.bind(0, '127.0.0.1', () => {
      const port = s.address().port;
      s.close(() => res(port));
    });
  });
}

async function portFree(port: number, kind: 'tcp' | 'udp'): Promise<boolean> {
  return new Promise((res) => {
    if (kind === 'udp') {
      const s = createSocket('udp4');
      s.once('error', () => res(false));
      s.bind(port, '127.0.0.1', () => s.close(() => res(true)));
      return;
    }
    const s = createServer();
    s.once('error', () => res(false));
    s.listen(port, '127.0.0.1', () => s.close(() => res(true)));
  });
}

/** The file that tells the admin command where a running stack answers. */
export function runtimeFile(dataDir: string): string {
  return join(dataDir, 'stack.json');
}

export interface RuntimeInfo {
  pid: number;
  apiBase: string;
  boardUrl: string;
  livekitUrl: string;
}

export function readRuntime(dataDir: string): RuntimeInfo | undefined {
  const file = runtimeFile(dataDir);
  if (!existsSync(file)) return undefined;
  try {
    const info = JSON.parse(readFileSync(file, 'utf8')) as RuntimeInfo;
    process.kill(info.pid, 0);
    return info;
  } catch {
    return undefined;
  }
}

/**
 * Starts the room service, the board server and the conference server on
 * 127.0.0.1 and resolves once all three answer. On any failure, whatever had
 * started is stopped again before the error is passed on.
 */
export async function startStack(o: StackOptions = {}): Promise<RunningStack> {
  const log = o.log ?? (() => {});
  const dataDir = resolve(o.dataDir ?? process.env.CORVANE_STACK_DATA ?? DEFAULT_DATA_DIR);
  const running = readRuntime(dataDir);
  if (running && running.pid !== process.pid) {
    throw new Error(
      `a stack already runs on ${dataDir} (process ${running.pid}, ${running.apiBase})`,
    );
  }
  const want = { ...DEFAULT_PORTS, ...o.ports };
  const ports = {
    room: want.room || (await freeTcpPort()),
    board: want.board || (await freeTcpPort()),
    livekit: want.livekit || (await freeTcpPort()),
    livekitUdp: want.livekitUdp || (await freeUdpPort()),
    speech: want.speech || (await freeTcpPort()),
  };
  // A port held by something else (often a stack already running) must fail the start
  // plainly; otherwise another conference server could answer our readiness check.
  const held: string[] = [];
  for (const [part, port, kind] of [
    ['room service', ports.room, 'tcp'],
    ['board server', ports.board, 'tcp'],
    ['conference server', ports.livekit, 'tcp'],
    ['conference media', ports.livekitUdp, 'udp'],
    ...(o.speechWsUrl ? [] : [['speech service', ports.speech, 'tcp'] as const]),
  ] as const) {
    if (!(await portFree(port, kind)))
      held.push(`${port}${kind === 'udp' ? '/udp' : ''} (${part})`);
  }
  if (held.length > 0) {
    throw new Error(
      `port ${held.join(', ')} already in use on 127.0.0.1 (EADDRINUSE); is another stack running? Choose other ports with the --*-port options`,
    );
  }
  const keys = loadOrCreateKeys(dataDir);
  const db = openDatabase(join(dataDir, 'corvane.db'));
  const store = new Store(db);
  await ensureDemoData(store, Date.now());

  const faults: RunningStack['faults'] = [];
  const fault = (part: 'livekit' | 'board', detail: string) => {
    faults.push({ part, detail });
    o.onFault?.(part, detail);
  };

  const livekit = new LivekitProcess({
    dataDir,
    port: ports.livekit,
    udpPort: ports.livekitUdp,
    key: keys.livekit.key,
    secret: keys.livekit.secret,
    onUnexpectedExit: (detail) => fault('livekit', detail),
    log: (line) => log(`livekit: ${line}`),
  });
  const board = new BoardServer({ port: ports.board, store, ticketKey: keys.ticketKey, log });
  let stopping = false;
  board.server.httpServer.on('close', () => {
    if (!stopping) fault('board', 'the board server stopped listening');
  });
  const siteRoot =
    o.siteRoot ??
    (ports.room === DEFAULT_PORTS.room ? DEFAULT_SITE_ROOT : `http://127.0.0.1:${ports.room}`);
  const room = new RoomService({
    store,
    conference: {
      url: livekit.wsUrl,
      key: keys.livekit.key,
      secret: keys.livekit.secret,
      get available() {
        return livekit.running;
      },
      closeRoom: (name) => livekit.closeRoom(name),
      removeParticipant: (room, identity) => livekit.removeParticipant(room, identity),
    },
    boards: {
      get url() {
        return board.url;
      },
      get available() {
        return board.listening;
      },
      setLocked: (doc, locked) => board.setLocked(doc, locked),
      closeDocument: (doc) => board.closeDocument(doc),
      closeParticipant: (doc, participant) => board.closeParticipant(doc, participant),
    },
    port: ports.room,
    siteRoot,
    ticketKey: keys.ticketKey,
    participantKey: keys.participantKey,
    adminToken: keys.adminToken,
    clockMs: o.clockMs,
    routes: o.routes,
    log,
  });

  const speechKeys = new SpeechKeys();
  const speech: SpeechEndpoint = { wsUrl: o.speechWsUrl };
  const ai = {
    store,
    conference: livekit,
    speechKeys,
    speech,
    participantKey: keys.participantKey,
    log,
  };
  const live = new LiveAi(ai);
  for (const r of [
    ...aiRoutes(ai, SCREEN_BASE, 'screen'),
    ...aiRoutes(ai, ACCOUNT_BASE, 'account'),
    ...aiAdminRoutes(ai),
    ...live.routes(SCREEN_BASE, 'screen'),
    ...live.routes(ACCOUNT_BASE, 'account'),
    ...voiceAdminRoutes(store),
  ])
    room.addRoute(r);

  let speechService: SpeechService | undefined;
  const started: { stop(): Promise<void> }[] = [];
  const stopAll = async () => {
    stopping = true;
    for (const part of started.reverse()) {
      try {
        await part.stop();
      } catch (err) {
        log(`stack: stopping failed: ${String(err)}`);
      }
    }
    rmSync(runtimeFile(dataDir), { force: true });
    db.close();
  };
  try {
    await livekit.start();
    started.push(livekit);
    await board.start();
    started.push(board);
    if (!o.speechWsUrl) {
      speechService = await startSpeechService({
        keys: speechKeys,
        recogniser: o.speechRecogniser ?? new PocketsphinxRecogniser(),
        port: ports.speech,
        log,
      });
      started.push({ stop: () => speechService!.close() });
      speech.wsUrl = speechService.wsUrl;
      speech.apiDomain = speechService.apiUrl;
    }
    await room.start();
    started.push(room);
  } catch (err) {
    await stopAll();
    throw err;
  }

  const apiBase = room.url;
  writeFileSync(
    runtimeFile(dataDir),
    JSON.stringify({
      pid: process.pid,
      apiBase,
      boardUrl: board.url,
      livekitUrl: livekit.wsUrl,
    } satisfies RuntimeInfo),
    { mode: 0o600 },
  );

  let stopped: Promise<void> | undefined;
  return {
    apiBase,
    boardUrl: board.url,
    livekitUrl: livekit.wsUrl,
    livekitHttpUrl: livekit.httpUrl,
    siteRoot,
    dataDir,
    keys,
    store,
    admin: room.admin,
    demoAccounts: DEMO_ACCOUNTS.map(({ email, password, name, plan, ai }) => ({
      email,
      password,
      name,
      plan,
      ai,
    })),
    room,
    board,
    livekit,
    speechKeys,
    speech,
    speechService,
    faults,
    stop: () => (stopped ??= stopAll()),
  };
}
