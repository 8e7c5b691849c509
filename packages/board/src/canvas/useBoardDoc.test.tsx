// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { WebSocket } from 'ws';
import type * as Y from 'yjs';
import { startBoardServer, type TestBoardServer } from '../../testing/server.ts';
import { until } from '../../testing/wait.ts';
import { LOCAL, type BoardConnection } from '../connection.ts';
import { strokesOf } from '../model.ts';
import { useBoardDoc } from './useBoardDoc.ts';

let server: TestBoardServer;
beforeAll(async () => {
  // The DOM environment's events do not mix with Node's built-in socket; the
  // browser has one socket class, so give the page the `ws` one.
  // Like a browser's, it reports a failed socket as an event, never a throw.
  class BrowserSocket extends WebSocket {
    constructor(url: string) {
      super(url);
      this.on('error', () => {});
    }
  }
  vi.stubGlobal('WebSocket', BrowserSocket);
  server = await startBoardServer();
});
afterAll(async () => {
  await server.stop();
  vi.unstubAllGlobals();
});

let n = 0;
function record(overrides: Partial<BoardConnection> = {}): BoardConnection {
  n += 1;
  return {
    url: server.url,
    document: `hook-${n}`,
    ticket: server.issue('host'),
    refreshTicket: () => Promise.reject(new Error('unused')),
    ...overrides,
  };
}

const drawOn = (doc: Y.Doc) =>
  doc.transact(() => {
    strokesOf(doc).push([{ by: 'me', page: 0, color: 'ink', width: 0.01, points: [0.5, 0.5] }]);
  }, LOCAL);

describe('useBoardDoc', () => {
  it.each([
    { name: 'no record', conn: () => null },
    { name: 'no address', conn: () => record({ url: '' }) },
    { name: 'no document', conn: () => record({ document: '' }) },
    { name: 'no ticket', conn: () => record({ ticket: '' }) },
  ])('provides nothing with $name', ({ conn }) => {
    const { result } = renderHook(() => useBoardDoc(conn()));
    expect(result.current).toBeNull();
  });

  it('keeps document, history and connection when only refreshTicket changes', async () => {
    const first = vi.fn(() => Promise.resolve(server.issue('host')));
    const second = vi.fn(() => Promise.resolve(server.issue('host')));
    const base = record({ refreshTicket: first });
    const { result, rerender, unmount } = renderHook((c: BoardConnection) => useBoardDoc(c), {
      initialProps: base,
    });
    expect(result.current?.link).toBe('connecting');
    await act(() => until('live', () => result.current?.link === 'live'));
    const { doc, undo } = result.current!;
    act(() => drawOn(doc));
    rerender({ ...base, refreshTicket: second });
    expect(result.current?.doc).toBe(doc);
    expect(result.current?.undo).toBe(undo);
    expect(undo.undoStack).toHaveLength(1);
    await act(() => server.restart());
    await act(() => until('refreshed', () => second.mock.calls.length > 0));
    expect(first).not.toHaveBeenCalled();
    await act(() => until('live again', () => result.current?.link === 'live', 10_000));
    expect(result.current?.doc).toBe(doc);
    unmount();
  });

  it.each([
    { name: 'ticket', change: () => ({ ticket: server.issue('host') }) },
    { name: 'document', change: () => ({ document: `other-${n}` }) },
    { name: 'address', change: () => ({ url: server.url.replace('127.0.0.1', 'localhost') }) },
  ])('builds everything anew when the $name changes', async ({ change }) => {
    const base = record();
    const { result, rerender, unmount } = renderHook((c: BoardConnection) => useBoardDoc(c), {
      initialProps: base,
    });
    const old = result.current!;
    act(() => drawOn(old.doc));
    rerender({ ...base, ...change() });
    const now = result.current!;
    expect(now.doc).not.toBe(old.doc);
    expect(now.undo.undoStack).toHaveLength(0);
    expect(strokesOf(now.doc).length).toBe(0);
    expect(old.doc.isDestroyed).toBe(true);
    unmount();
    expect(now.doc.isDestroyed).toBe(true);
  });
});
