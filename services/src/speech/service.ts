// The local stack's speech service: one WebSocket per stream on loopback,
// opened only with a temporary key that the room service minted.
import { createServer, type IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket } from 'ws';
import type { SpeechKeys } from '../core/speech-keys.ts';
import { SpeechFaults } from './faults.ts';
import { KEY_PROTOCOL, errorMessage } from './protocol.ts';
import type { Recogniser } from './recogniser.ts';
import { SpeechStream, newTrace, type StreamLimits, type StreamTrace } from './stream.ts';

export const SPEECH_PATH = '/speech';
/** A recorder piece is a few kilobytes; anything near this is not audio from us. */
export const MAX_FRAME_BYTES = 1024 * 1024;
const DEFAULT_MAX_STREAMS = 8;
const DEFAULT_LIMITS: StreamLimits = { configMs: 10_000, idleMs: 20_000 };

export interface SpeechServiceOptions {
  /** The keys the room service mints; each opens one stream. */
  keys: SpeechKeys;
  recogniser: Recogniser;
  /** 127.0.0.1 unless set. */
  host?: string;
  /** 0 (the default) picks a free port. */
  port?: number;
  log?: (line: string) => void;
  /** Keep a `StreamTrace` of every connection, for tests. */
  trace?: boolean;
  /** Streams at once; more are answered 503. */
  maxStreams?: number;
  limits?: Partial<StreamLimits>;
  /** The ffmpeg to decode with. */
  decoderBinary?: string;
}

export interface SpeechService {
  /** The real-time address handed out with each key. */
  wsUrl: string;
  /** The service's plain HTTP address (answers only /healthz). */
  apiUrl: string;
  faults: SpeechFaults;
  /** One entry per connection, when started with `trace`. */
  trace: StreamTrace[];
  close(): Promise<void>;
}

const KEY_REFUSALS = {
  unknown: 'The speech key is not valid.',
  used: 'The speech key was already used; ask the room service for a new one.',
  expired: 'The speech key has expired; ask the room service for a new one.',
} as const;

function offeredProtocols(req: IncomingMessage): string[] {
  const header = req.headers['sec-websocket-protocol'];
  if (typeof header !== 'string') return [];
  return header.split(',').map((p) => p.trim());
}

export async function startSpeechService(o: SpeechServiceOptions): Promise<SpeechService> {
  const log = o.log ?? (() => {});
  const faults = new SpeechFaults();
  const trace: StreamTrace[] = [];
  const limits = { ...DEFAULT_LIMITS, ...o.limits };
  const maxStreams = o.maxStreams ?? DEFAULT_MAX_STREAMS;

  const http = createServer((req, res) => {
    const healthy = req.method === 'GET' && req.url === '/healthz';
    res.writeHead(healthy ? 200 : 404, { 'content-type': 'application/json' });
    res.end(JSON.stringify(healthy ? { ok: true } : { error: 'not_found' }));
  });
  const wss = new WebSocketServer({
    noServer: true,
    maxPayload: MAX_FRAME_BYTES,
    // The key is the second protocol and is never echoed: only the first is chosen.
    handleProtocols: (offered) => (offered.has(KEY_PROTOCOL) ? KEY_PROTOCOL : false),
  });
  const pending = new Map<NodeJS.Timeout, Duplex>();

  http.on('upgrade', (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    socket.on('error', () => socket.destroy());
    const path = new URL(req.url ?? '/', 'http://local').pathname;
    if (path !== SPEECH_PATH) {
      socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n');
      return;
    }
    const upgrade = () =>
      wss.handleUpgrade(req, socket, head, (ws) => {
        try {
          admit(ws, req);
        } catch (err) {
          log(`speech: a connection failed: ${String(err)}`);
          ws.terminate();
        }
      });
    const delay = faults.takeDelay();
    if (delay === 0) return upgrade();
    const timer = setTimeout(() => {
      pending.delete(timer);
      if (!socket.destroyed) upgrade();
    }, delay);
    pending.set(timer, socket);
  });

  const refuse = (ws: WebSocket, t: StreamTrace, code: number, message: string) => {
    log(`speech: connection refused with ${code}: ${message}`);
    const text = errorMessage(code, message);
    t.sent.push(text);
    t.closed = true;
    ws.send(text);
    ws.close(1000);
  };

  function admit(ws: WebSocket, req: IncomingMessage): void {
    const offered = offeredProtocols(req);
    const query = new URL(req.url ?? '/', 'http://local').searchParams;
    const queryNames = [...new Set(query.keys())];
    const t = newTrace(
      offered.map((p, i) => (i === 1 && offered[0] === KEY_PROTOCOL ? '(key)' : p)),
      queryNames,
    );
    if (o.trace) trace.push(t);
    const key = offered[0] === KEY_PROTOCOL && offered.length === 2 ? offered[1]! : null;
    // A key that travelled in the address may sit in a log by now: spend it, open nothing.
    if (queryNames.some((name) => /key|token|auth/i.test(name))) {
      if (key) o.keys.redeem(key);
      return refuse(ws, t, 401, 'The key is accepted only as the second subprotocol.');
    }
    if (!key) {
      return refuse(ws, t, 401, `Offer "${KEY_PROTOCOL}" and then the key as the subprotocols.`);
    }
    if (faults.active.size >= maxStreams) {
      return refuse(ws, t, 503, 'Too many streams at once; try again shortly.');
    }
    const redeemed = o.keys.redeem(key);
    if (!redeemed.ok) return refuse(ws, t, 401, KEY_REFUSALS[redeemed.reason]);
    if (faults.takeRefusal()) return refuse(ws, t, 401, 'The speech key was refused.');
    const { meetingCode, participant } = redeemed.grant;
    const who = `${meetingCode}/${participant}`;
    log(`speech: ${who}: stream opened (${o.recogniser.name})`);
    new SpeechStream(ws, who, { recogniser: o.recogniser, faults, limits, log, ...decoder() }, t);
  }

  const decoder = () => (o.decoderBinary ? { decoderBinary: o.decoderBinary } : {});

  await new Promise<void>((resolve, reject) => {
    http.once('error', reject);
    http.listen(o.port ?? 0, o.host ?? '127.0.0.1', () => {
      http.off('error', reject);
      resolve();
    });
  });
  const address = http.address() as { address: string; port: number };
  const host = address.address.includes(':') ? `[${address.address}]` : address.address;

  let closing: Promise<void> | undefined;
  return {
    wsUrl: `ws://${host}:${address.port}${SPEECH_PATH}`,
    apiUrl: `http://${host}:${address.port}`,
    faults,
    trace,
    close: () =>
      (closing ??= (async () => {
        for (const [timer, socket] of pending) {
          clearTimeout(timer);
          socket.destroy();
        }
        faults.dropActive();
        for (const ws of wss.clients) ws.terminate();
        await new Promise<void>((resolve) => wss.close(() => resolve()));
        const closed = new Promise<void>((resolve) => http.close(() => resolve()));
        http.closeAllConnections();
        await closed;
      })()),
  };
}
