// One meeting's board document on this screen and the connection that keeps it
// shared with the board server. The document exists before its socket and
// outlives every drop of it: drawing never waits for the network.
import { HocuspocusProvider } from '@hocuspocus/provider';
import * as Y from 'yjs';
import { isLocked } from './control.ts';
import { controlOf, erasableOf } from './model.ts';

/** The connection's state, for display only: it never decides whether people may draw. */
export type Link = 'connecting' | 'live' | 'offline';

/** The origin of every change this screen writes, so undo takes back only its own. */
export const LOCAL: unique symbol = Symbol('local');

export interface BoardConnection {
  /** The board server's WebSocket address. */
  url: string;
  /** The meeting's document name on the board server. */
  document: string;
  /** The first ticket admitting this participant. */
  ticket: string;
  /** A fresh ticket; asked again before each reconnect, since a ticket is short-lived. */
  refreshTicket: () => Promise<string>;
}

export interface BoardDoc {
  doc: Y.Doc;
  undo: Y.UndoManager;
  link: Link;
  locked: boolean;
}

export interface BoardSessionOptions {
  url: string;
  document: string;
  ticket: string;
  /** Called for every refresh; the caller routes it to the newest `refreshTicket` it was given. */
  refreshTicket: () => Promise<string>;
  /** Told the new state after every change of `link` or `locked`. */
  onChange?: (state: BoardDoc) => void;
  /** Pause before retrying after the board server refused the ticket; doubles up to 30 s. */
  refusedRetryMs?: number;
}

export interface BoardSession {
  readonly state: BoardDoc;
  /** The ticket the next authentication will use. */
  readonly ticket: string;
  /** The sync client, for tests and diagnostics. */
  readonly provider: HocuspocusProvider;
  close(): void;
}

const MAX_RETRY_MS = 30_000;

/** Builds the document, its undo history and its connection, in that order. */
export function openBoard(opts: BoardSessionOptions): BoardSession {
  const doc = new Y.Doc();
  // Only this screen's own changes to what clearing can take away; records
  // less than 500 ms apart join one step.
  const undo = new Y.UndoManager(erasableOf(doc), {
    trackedOrigins: new Set([LOCAL]),
    captureTimeout: 500,
  });
  let state: BoardDoc = { doc, undo, link: 'connecting', locked: false };
  let live = true;
  let ticket = opts.ticket;
  let refusedDelay = opts.refusedRetryMs ?? 1000;
  let refusedTimer: ReturnType<typeof setTimeout> | null = null;
  let provider: HocuspocusProvider | null = null;

  const publish = (next: Partial<BoardDoc>) => {
    if (!live) return;
    const merged = { ...state, ...next };
    if (merged.link === state.link && merged.locked === state.locked) return;
    state = merged;
    opts.onChange?.(state);
  };

  // One refresh at a time: a burst of failed attempts should not become a
  // burst of ticket requests.
  let pending: Promise<void> | null = null;
  const refresh = (): Promise<void> => {
    if (pending) return pending;
    let asked: Promise<string>;
    try {
      asked = opts.refreshTicket();
    } catch (err) {
      asked = Promise.reject(err);
    }
    pending = asked.then(
      (fresh) => {
        if (live && typeof fresh === 'string' && fresh !== '') ticket = fresh;
      },
      () => {
        // The current ticket stays; the board goes on working locally.
      },
    );
    void pending.finally(() => {
      pending = null;
    });
    return pending;
  };

  // Close the socket and open it again once it has really closed: the new
  // authentication and sync handshake send the server whatever it still lacks.
  const rerun = () => {
    if (!live || !provider) return;
    const socket = provider.configuration.websocketProvider;
    if (socket.webSocket === null) {
      socket.disconnect();
      void socket.connect();
      return;
    }
    const again = () => {
      socket.off('close', again);
      if (live) void socket.connect();
    };
    socket.on('close', again);
    socket.disconnect();
  };

  let wasLocked = isLocked(doc);
  const onControl = () => {
    if (!live) return;
    const now = isLocked(doc);
    publish({ locked: now });
    if (wasLocked && !now && provider) {
      // Whatever the server refused while this screen was read-only (a stroke
      // finished at the moment of the lock) goes out with the next handshake.
      void refresh().then(rerun);
    }
    wasLocked = now;
  };
  controlOf(doc).observe(onControl);
  publish({ locked: isLocked(doc) });

  provider = new HocuspocusProvider({
    url: opts.url,
    name: opts.document,
    document: doc,
    token: () => ticket,
    onStatus: ({ status }) => {
      publish({ link: status === 'connected' ? 'live' : 'connecting' });
    },
    onDisconnect: () => {
      if (!live) return;
      publish({ link: 'offline' });
      void refresh();
    },
    onAuthenticated: () => {
      refusedDelay = opts.refusedRetryMs ?? 1000;
    },
    onAuthenticationFailed: () => {
      // The socket stays open but carries nothing: say so, fetch a fresh
      // ticket and try again later, backing off like the sync client does.
      if (!live) return;
      publish({ link: 'offline' });
      if (refusedTimer !== null) return;
      const wait = refusedDelay;
      refusedDelay = Math.min(refusedDelay * 2, MAX_RETRY_MS);
      refusedTimer = setTimeout(() => {
        refusedTimer = null;
        void refresh().then(rerun);
      }, wait);
    },
  });

  return {
    get state() {
      return state;
    },
    get ticket() {
      return ticket;
    },
    get provider() {
      return provider as HocuspocusProvider;
    },
    close() {
      if (!live) return;
      live = false;
      if (refusedTimer !== null) clearTimeout(refusedTimer);
      controlOf(doc).unobserve(onControl);
      provider?.destroy();
      undo.destroy();
      doc.destroy();
    },
  };
}
