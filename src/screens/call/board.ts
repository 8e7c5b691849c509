import { useEffect, useMemo } from 'react';
import { shownPage, viewOf, type BoardConnection, type BoardDoc } from '@corvane/board';
import type { JoinResult } from '@corvane/rooms';
import { api } from '../../lib/api.ts';

/**
 * The board's connection record, made once per join result: redraws of the call screen must not
 * rebuild it, or the board would reconnect on every raise of the call's version.
 */
export function useBoardConnection(secret: string, join: JoinResult): BoardConnection {
  const { url, document, ticket } = join.board;
  const code = join.code;
  return useMemo(
    () => ({
      url,
      document,
      ticket,
      refreshTicket: async () => (await api.ticket(secret, code)).ticket,
    }),
    [url, document, ticket, secret, code],
  );
}

/**
 * Follows the page that the drawing screens record: once when the document appears and on
 * every change of its view map. Turns made here stay until the recorded page next changes.
 */
export function useFollowPage(board: BoardDoc | null, setPage: (page: number) => void): void {
  const doc = board?.doc;
  useEffect(() => {
    if (!doc) return;
    const view = viewOf(doc);
    const follow = () => {
      const page = shownPage(doc);
      if (page !== undefined) setPage(page);
    };
    follow();
    view.observe(follow);
    return () => view.unobserve(follow);
  }, [doc, setPage]);
}
