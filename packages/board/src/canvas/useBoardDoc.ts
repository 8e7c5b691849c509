// The call screen's hold on the board: the document, this screen's undo
// history, the connection state and the lock, for exactly as long as the
// connection record's address, document and ticket stay the same.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { openBoard, type BoardConnection, type BoardDoc } from '../connection.ts';

class Holder {
  private value: BoardDoc | null = null;
  private readonly listeners = new Set<() => void>();
  get = (): BoardDoc | null => this.value;
  set(next: BoardDoc | null) {
    if (next === this.value) return;
    this.value = next;
    for (const l of this.listeners) l();
  }
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

/**
 * Provides nothing until the connection record has an address, a document and
 * a ticket; then the board, rebuilt from scratch only when one of those three
 * changes. A new `refreshTicket` alone rebuilds nothing: the newest one given
 * is the one called.
 */
export function useBoardDoc(connection: BoardConnection | null | undefined): BoardDoc | null {
  const [holder] = useState(() => new Holder());
  const refreshRef = useRef(connection?.refreshTicket);
  useEffect(() => {
    refreshRef.current = connection?.refreshTicket;
  });

  const url = connection?.url;
  const document = connection?.document;
  const ticket = connection?.ticket;

  useEffect(() => {
    if (!url || !document || !ticket) return;
    const session = openBoard({
      url,
      document,
      ticket,
      refreshTicket: () => {
        const refresh = refreshRef.current;
        return refresh ? refresh() : Promise.reject(new Error('no ticket refresh'));
      },
      onChange: (state) => holder.set(state),
    });
    holder.set(session.state);
    return () => {
      session.close();
      holder.set(null);
    };
  }, [url, document, ticket, holder]);

  return useSyncExternalStore(holder.subscribe, holder.get, holder.get);
}
