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
}

/**
 * A refused authentication: the client is told the reason; an error without a
 * message keeps the library from printing every refusal (they are logged here).
 */
function refusal(reason: string): Error {
  return Object.assign(new Error(), { reason });
}

/** The map only the board server writes: "locked" while the host locked drawing. */
export const CONTROL = 'control';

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

  constructor(private readonly o: BoardServerOptions) {
    this.now = o.now ?? Date.now;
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
      onChange: async ({ document, documentName }) => {
        // Nothing but this server writes `control`; undo any client's attempt.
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

  private lockedInStore(documentName: string): boolean {
    return this.o.store.meetingById(documentName)?.locked === 1;
  }

  private scope(connection: Connection<BoardContext>, locked: boolean): void {
    connection.readOnly = connection.context?.role === 'guest' && locked;
  }

  private syncControl(document: Y.Doc, documentName: string): void {
    const want = this.lockedInStore(documentName);
    const control = document.getMap(CONTROL);
    if (control.get('locked') !== want)
      document.transact(() => control.set('locked', want), 'board-server');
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
      await direct.transact((doc) => {
        const control = doc.getMap(CONTROL);
        if (control.get('locked') !== locked) control.set('locked', locked);
      });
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
