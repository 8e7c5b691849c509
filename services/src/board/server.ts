import { recordLock } from '@corvane/board/control';
import { Server, type Connection } from '@hocuspocus/server';
import * as Y from 'yjs';
import type { Store } from '../core/store.ts';
import { checkTicket, type Role } from '../core/tickets.ts';

/** What the board server knows about a connection after its ticket was checked. */
export interface BoardContext {
  participant: string;
  role: Role;
}

export interface BoardServerOptions {
  port: number;
  store: Store;
  ticketKey: string;
  now?: () => number;
  log?: (line: string) => void;
  /** Largest size of one document; MAX_DOCUMENT_BYTES unless a test asks for less. */
  maxDocumentBytes?: number;
}

/**
 * Largest a board document may grow, in bytes of its stored state. A stroke
 * costs about 80 bytes plus 18 a point, so an ordinary line is under a
 * kilobyte and 8 MiB holds some ten thousand of them: more than the busiest
 * meeting writes, and as many as the canvas is measured drawing on one page.
 * Past that, the board is being filled by something other than people
 * writing (a participant pasting junk in a loop), and every screen that joins
 * would download all of it, and every later opening of the meeting too.
 */
export const MAX_DOCUMENT_BYTES = 8 * 1024 * 1024;

/**
 * How many bytes of updates are admitted on the running estimate of a
 * document's size before it is measured again. An update usually grows the
 * document by less than its own size, but deletions that split earlier
 * entries can grow it by a little more; measuring now and then keeps that
 * error small without encoding the whole document for every stroke.
 */
const REMEASURE_BYTES = 256 * 1024;

/** The sync message that only asks for changes; step 2 and update carry them. */
const SYNC_STEP_1 = 0;

interface SizeEstimate {
  /** The document's size at most, as far as is known. */
  bytes: number;
  /** Bytes admitted since it was last measured. */
  unmeasured: number;
}

/** A document's stored size now, and what it would be with an update applied. */
function measure(document: Y.Doc, update: Uint8Array): { now: number; after: number } {
  const state = Y.encodeStateAsUpdate(document);
  const probe = new Y.Doc();
  try {
    Y.applyUpdate(probe, state);
    Y.applyUpdate(probe, update);
    return { now: state.byteLength, after: Y.encodeStateAsUpdate(probe).byteLength };
  } finally {
    probe.destroy();
  }
}

/**
 * A refused authentication: the client is told the reason; an error without a
 * message keeps the library from printing every refusal (they are logged here).
 */
function refusal(reason: string): Error {
  return Object.assign(new Error(), { reason });
}

/**
 * The board server: one Yjs document per meeting, named by the meeting's id.
 * A connection is admitted only with a fresh ticket for that very document;
 * a guest's connection is read-only while the meeting is locked.
 */
export class BoardServer {
  readonly server: Server<BoardContext>;
  private readonly now: () => number;
  /** Participants taken out of a board ("document|participant"), refused even with a fresh ticket. */
  private readonly barred = new Set<string>();
  private readonly maxBytes: number;
  private readonly sizes = new WeakMap<Y.Doc, SizeEstimate>();
  /** Connections that sent a change the size cap refused. */
  private readonly overfull = new WeakSet<Connection<BoardContext>>();

  constructor(private readonly o: BoardServerOptions) {
    this.now = o.now ?? Date.now;
    this.maxBytes = o.maxDocumentBytes ?? MAX_DOCUMENT_BYTES;
    this.server = new Server<BoardContext>({
      name: 'corvane-board',
      port: o.port,
      address: '127.0.0.1',
      quiet: true,
      stopOnSignals: false,
      debounce: 1000,
      maxDebounce: 5000,
      // Strokes are small; a megabyte covers a long pen trace with room to spare.
      websocketOptions: { maxPayload: 4 * 1024 * 1024 },
      onAuthenticate: async ({ token, documentName, connectionConfig }) => {
        const check = checkTicket(o.ticketKey, token, documentName, this.now());
        if (!check.ok) {
          o.log?.(`board: refused a ticket for ${documentName} (${check.reason})`);
          throw refusal(`ticket ${check.reason}`);
        }
        if (this.barred.has(`${documentName}|${check.claims.participant}`)) {
          o.log?.(`board: refused ${documentName} (participant was taken out)`);
          throw refusal('participant removed');
        }
        const meeting = o.store.meetingById(documentName);
        if (!meeting || meeting.state === 'ended') {
          o.log?.(`board: refused ${documentName} (no open meeting)`);
          throw refusal('no open meeting');
        }
        connectionConfig.readOnly = check.claims.role === 'guest' && meeting.locked === 1;
        return { participant: check.claims.participant, role: check.claims.role };
      },
      connected: async ({ connection, documentName }) => {
        // The lock may have changed between the ticket check and now.
        this.scope(connection, this.lockedInStore(documentName));
      },
      onLoadDocument: async ({ document, documentName }) => {
        const state = o.store.loadDocument(documentName);
        if (state) Y.applyUpdate(document, state);
        this.syncControl(document, documentName);
        return document;
      },
      beforeSync: async ({ connection, document, documentName, type, payload }) => {
        if (type === SYNC_STEP_1) return;
        if (!this.overfull.has(connection) && this.admits(document, payload)) return;
        if (!this.overfull.has(connection)) {
          this.overfull.add(connection);
          o.log?.(
            `board: refused an update that would grow ${documentName} past ${this.maxBytes} bytes`,
          );
        }
        // Refused the way a locked guest's change is: left unapplied and
        // reported as not saved, while the connection stays open and keeps
        // receiving everyone else's changes. Everything later on it builds on
        // the refused change, so all of it is refused without measuring again;
        // the sender's next connection sends it all again and is measured afresh.
        connection.readOnly = true;
      },
      onChange: async ({ document, documentName }) => {
        // Nothing but this server writes the lock; undo any client's attempt.
        this.syncControl(document, documentName);
      },
      onStoreDocument: async ({ document, documentName }) => {
        o.store.saveDocument(documentName, Y.encodeStateAsUpdate(document), this.now());
      },
    });
  }

  get url(): string {
    return `ws://127.0.0.1:${this.server.address.port}`;
  }

  get port(): number {
    return this.server.address.port;
  }

  get listening(): boolean {
    return this.server.httpServer.listening;
  }

  async start(): Promise<void> {
    // The library's listen() never rejects: a taken port would surface as an uncaught error.
    const http = this.server.httpServer;
    await new Promise<void>((resolve, reject) => {
      http.once('error', reject);
      this.server.listen(this.o.port).then(() => {
        http.off('error', reject);
        resolve();
      }, reject);
    });
  }

  async stop(): Promise<void> {
    await this.server.destroy();
  }

  /** Whether applying an update keeps the document within its size cap. */
  private admits(document: Y.Doc, update: Uint8Array): boolean {
    let size = this.sizes.get(document);
    if (!size || size.unmeasured > REMEASURE_BYTES) {
      size = { bytes: Y.encodeStateAsUpdate(document).byteLength, unmeasured: 0 };
      this.sizes.set(document, size);
    }
    if (size.bytes + update.byteLength <= this.maxBytes) {
      size.bytes += update.byteLength;
      size.unmeasured += update.byteLength;
      return true;
    }
    // Near the cap, measure exactly: an update that deletes may shrink the board.
    let exact: { now: number; after: number };
    try {
      exact = measure(document, update);
    } catch {
      return false; // not an update at all
    }
    const ok = exact.after <= this.maxBytes;
    this.sizes.set(document, { bytes: ok ? exact.after : exact.now, unmeasured: 0 });
    return ok;
  }

  private lockedInStore(documentName: string): boolean {
    return this.o.store.meetingById(documentName)?.locked === 1;
  }

  private scope(connection: Connection<BoardContext>, locked: boolean): void {
    connection.readOnly = connection.context?.role === 'guest' && locked;
  }

  private syncControl(document: Y.Doc, documentName: string): void {
    recordLock(document, this.lockedInStore(documentName), 'board-server');
  }

  /**
   * Applies a lock change: open guest connections are re-scoped first, then
   * `locked` is written into the document through a direct connection so every
   * participant's board shows the right tools. The store holds the truth.
   */
  async setLocked(documentName: string, locked: boolean): Promise<void> {
    const open = this.server.hocuspocus.documents.get(documentName);
    for (const c of open?.getConnections() ?? []) this.scope(c as Connection<BoardContext>, locked);
    const direct = await this.server.hocuspocus.openDirectConnection(documentName, {
      participant: 'board-server',
      role: 'host',
    });
    try {
      await direct.transact((doc) => recordLock(doc, locked));
    } finally {
      await direct.disconnect();
    }
  }

  /** Closes one participant's connections to a board (the screen was disconnected). */
  closeParticipant(documentName: string, participant: string): void {
    // Its tickets may still be fresh; they must not bring it back.
    this.barred.add(`${documentName}|${participant}`);
    const open = this.server.hocuspocus.documents.get(documentName);
    for (const c of open?.getConnections() ?? []) {
      if ((c.context as BoardContext | undefined)?.participant === participant) {
        c.close({ code: 4401, reason: 'disconnected' });
      }
    }
  }

  /** Closes every connection to a meeting's board (the meeting ended). */
  closeDocument(documentName: string): void {
    const open = this.server.hocuspocus.documents.get(documentName);
    for (const c of open?.getConnections() ?? []) c.close({ code: 4403, reason: 'meeting ended' });
  }
}
