import { isLocked, showPage } from '@corvane/board/control';
import { strokesOf, type Stroke } from '@corvane/board/model';
import { WIDTHS } from '@corvane/board/pen';
import { HocuspocusProvider } from '@hocuspocus/provider';
import * as Y from 'yjs';

export interface BoardTarget {
  url: string;
  document: string;
  ticket: string;
}

/**
 * A board participant from Node: opens a meeting's board document on the
 * board server with a ticket and draws strokes into it, as a screen would.
 */
export class BoardClient {
  readonly doc = new Y.Doc();
  readonly provider: HocuspocusProvider;
  private ticket: string;
  private failed: string | undefined;

  private constructor(
    target: BoardTarget,
    readonly by: string,
    refreshTicket?: () => Promise<string>,
  ) {
    this.ticket = target.ticket;
    this.provider = new HocuspocusProvider({
      url: target.url,
      name: target.document,
      document: this.doc,
      // Like a screen: every authentication after the first asks for a fresh ticket.
      token: async () => {
        if (refreshTicket && this.opened > 0)
          this.ticket = await refreshTicket().catch(() => this.ticket);
        this.opened++;
        return this.ticket;
      },
      onAuthenticationFailed: ({ reason }) => (this.failed = reason),
    });
  }

  private opened = 0;

  /**
   * Connects and waits for the first sync; fails if the server refuses the ticket.
   * `by` is the author id written into strokes (`participantOf` of the join's participant token).
   */
  static async open(
    target: BoardTarget,
    by = 'node-test',
    o: { refreshTicket?: () => Promise<string>; timeoutMs?: number } = {},
  ): Promise<BoardClient> {
    const c = new BoardClient(target, by, o.refreshTicket);
    try {
      await c.until(() => {
        if (c.failed !== undefined) throw new Error(`board refused the ticket: ${c.failed}`);
        return c.provider.isSynced;
      }, o.timeoutMs ?? 10_000);
    } catch (err) {
      c.destroy();
      throw err;
    }
    return c;
  }

  /** The reason the server gave when it refused authentication, if it did. */
  get refusal(): string | undefined {
    return this.failed;
  }

  /** "read-write" or "readonly", as the server scoped this connection. */
  get scope(): string | undefined {
    return this.provider.authorizedScope;
  }

  /** The strokes as stored, unchecked: tests look at exactly what the server kept. */
  get strokes(): Stroke[] {
    return strokesOf(this.doc).toArray() as Stroke[];
  }

  get locked(): boolean {
    return isLocked(this.doc);
  }

  /** Appends one stroke in one transaction, like a pen that lifted. */
  draw(points: number[], o: { page?: number; color?: string; width?: number } = {}): Stroke {
    const stroke: Stroke = {
      by: this.by,
      page: o.page ?? 0,
      color: o.color ?? 'ink',
      width: o.width ?? WIDTHS[0],
      points,
    };
    this.doc.transact(() => strokesOf(this.doc).push([stroke]));
    return stroke;
  }

  /** Sets the shown page, as a drawing screen does when it turns a page. */
  showPage(page: number): void {
    showPage(this.doc, page);
  }

  /** Waits until the server acknowledged everything sent so far. */
  async flushed(timeoutMs = 5000): Promise<void> {
    await this.until(() => !this.provider.hasUnsyncedChanges, timeoutMs);
  }

  /** Polls `test` every 20 ms until it is true. */
  async until(test: () => boolean, timeoutMs = 5000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      if (test()) return;
      if (Date.now() > deadline) throw new Error(`board: condition not met within ${timeoutMs} ms`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  /** Drops the connection and opens it again (fresh authentication and sync). */
  async reconnect(timeoutMs = 10_000): Promise<void> {
    const socket = this.provider.configuration.websocketProvider;
    // connect() does nothing until the old socket has really closed.
    const closed = new Promise<void>((res) => {
      const once = () => {
        socket.off('close', once);
        res();
      };
      socket.on('close', once);
    });
    const open = socket.webSocket !== null;
    socket.disconnect();
    if (open) await closed;
    this.provider.isSynced = false;
    void socket.connect();
    await this.until(() => this.provider.isSynced && this.provider.isAuthenticated, timeoutMs);
  }

  destroy(): void {
    this.provider.destroy();
    this.doc.destroy();
  }
}
