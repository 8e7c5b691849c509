// A small board server for tests: the real Hocuspocus server on loopback with
// a ticket check, a lock that makes guests read-only, and documents kept in
// memory across a restart on the same port.
import type { Socket } from 'node:net';
import { Server } from '@hocuspocus/server';
import * as Y from 'yjs';
import { isLocked, recordLock } from '../src/control.ts';

type Role = 'host' | 'guest';

export interface TestBoardServer {
  readonly url: string;
  readonly port: number;
  /** Every token presented for authentication, in order. */
  readonly tokensSeen: string[];
  /** A ticket the server accepts from now on. */
  issue(role: Role): string;
  /** Makes a ticket unacceptable from now on (connections already admitted stay). */
  revoke(ticket: string): void;
  setLocked(document: string, locked: boolean): Promise<void>;
  /** The server's copy of a document, as an update. */
  stored(document: string): Uint8Array | undefined;
  /** Drops every connection and listens again on the same port, documents kept. */
  restart(): Promise<void>;
  /** Stops listening and drops every connection, until `start` again. */
  pause(): Promise<void>;
  resume(): Promise<void>;
  stop(): Promise<void>;
}

interface Ctx {
  role: Role;
}

export interface TestServerOptions {
  /** Told after every change the server applied to a document. */
  onChange?: (documentName: string, doc: Y.Doc) => void;
}

export async function startBoardServer(options: TestServerOptions = {}): Promise<TestBoardServer> {
  const tickets = new Map<string, Role>();
  const store = new Map<string, Uint8Array>();
  const tokensSeen: string[] = [];
  let issued = 0;
  let port = 0;
  let server: Server<Ctx> | null = null;
  const sockets = new Set<Socket>();

  const save = (name: string, doc: Y.Doc) => store.set(name, Y.encodeStateAsUpdate(doc));

  const listen = async () => {
    const s = new Server<Ctx>({
      address: '127.0.0.1',
      port,
      quiet: true,
      stopOnSignals: false,
      debounce: 0,
      async onAuthenticate({ token, documentName, connectionConfig }) {
        tokensSeen.push(token);
        const role = tickets.get(token);
        // No message: the library would print every refusal.
        if (!role) throw Object.assign(new Error(), { reason: 'ticket refused' });
        const stored = store.get(documentName);
        let locked = false;
        if (stored) {
          const probe = new Y.Doc();
          Y.applyUpdate(probe, stored);
          locked = isLocked(probe);
          probe.destroy();
        }
        const live = s.hocuspocus.documents.get(documentName);
        if (live) locked = isLocked(live);
        connectionConfig.readOnly = role === 'guest' && locked;
        return { role };
      },
      async onLoadDocument({ document, documentName }) {
        const stored = store.get(documentName);
        if (stored) Y.applyUpdate(document, stored);
        return document;
      },
      // Kept when the document leaves memory, not on every change: encoding a
      // busy page takes tens of milliseconds, and the library runs this
      // before it sends the change on, so each stroke would wait for it.
      async beforeUnloadDocument({ document, documentName }) {
        save(documentName, document);
      },
      async onChange({ document, documentName }) {
        options.onChange?.(documentName, document);
      },
    });
    s.httpServer.on('connection', (socket: Socket) => {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
    });
    await s.listen();
    port = s.address.port;
    server = s;
  };

  // Like a process that goes away: every socket drops at once.
  const halt = async () => {
    const s = server;
    server = null;
    if (!s) return;
    for (const [name, doc] of s.hocuspocus.documents) save(name, doc);
    for (const socket of sockets) socket.destroy();
    sockets.clear();
    await s.destroy();
  };

  await listen();

  return {
    get url() {
      return `ws://127.0.0.1:${port}`;
    },
    get port() {
      return port;
    },
    tokensSeen,
    issue(role) {
      issued += 1;
      const t = `${role}-${issued}`;
      tickets.set(t, role);
      return t;
    },
    revoke(ticket) {
      tickets.delete(ticket);
    },
    async setLocked(name, locked) {
      const s = server;
      if (!s) throw new Error('server stopped');
      const conn = await s.hocuspocus.openDirectConnection(name, { role: 'host' });
      const live = s.hocuspocus.documents.get(name);
      // Guests lose write access before they can see the flag, and get it back
      // before they see it lifted.
      for (const c of live?.getConnections() ?? []) {
        if ((c.context as Ctx).role === 'guest') c.readOnly = locked;
      }
      await conn.transact((doc) => recordLock(doc, locked));
      if (live) save(name, live);
      await conn.disconnect({ unloadImmediately: false });
    },
    stored(name) {
      const live = server?.hocuspocus.documents.get(name);
      return live ? Y.encodeStateAsUpdate(live) : store.get(name);
    },
    async restart() {
      await halt();
      await listen();
    },
    pause: halt,
    resume: listen,
    stop: halt,
  };
}
