import type { IncomingMessage } from 'node:http';
import { Readable } from 'node:stream';
import { describe, expect, it } from 'vitest';
import { parseLockBody } from '@corvane/rooms';
import type { ScreenSubject } from '../core/store.ts';
import { Router, validated, type Authenticate } from './router.ts';

const screen = { kind: 'screen', id: 'screen-1' } as ScreenSubject;

/** A router whose screen guard records each check and lets "Device ok" through. */
function router() {
  const checked: string[] = [];
  const refuse = (what: string) => {
    throw new Error(what);
  };
  const auth: Authenticate = {
    none: () => undefined,
    admin: () => refuse('admin'),
    account: () => refuse('account'),
    screen: (req) => {
      checked.push(req.url ?? '');
      return req.headers.authorization === 'Device ok' ? screen : refuse('screen');
    },
  };
  const r = new Router(auth);
  r.add({
    method: 'POST',
    path: '/v1/room/meetings/:code/board/lock',
    guard: 'screen',
    handle: async ({ subject, params, body }) => ({
      who: subject.id,
      code: params.code,
      locked: validated(parseLockBody, await body()).locked,
    }),
  });
  r.add({ method: 'GET', path: '/a.b', guard: 'none', handle: async () => 'dot' });
  return { r, checked };
}

function request(method: string, url: string, body?: string, authorization?: string) {
  const req = Readable.from(body === undefined ? [] : [Buffer.from(body)]) as IncomingMessage;
  return Object.assign(req, { method, url, headers: authorization ? { authorization } : {} });
}

const now = () => 1;

describe('router', () => {
  it('hands a guarded route its subject, its decoded parameters and its body', async () => {
    const { r } = router();
    const url = '/v1/room/meetings/ab%20c/board/lock';
    await expect(
      r.dispatch(request('POST', url, '{"locked":true}', 'Device ok'), url, now),
    ).resolves.toEqual({ who: 'screen-1', code: 'ab c', locked: true });
  });

  it.each([
    ['an unknown path', 'GET', '/v1/room/nothing', 404, 'not_found'],
    [
      'a known path with another method',
      'GET',
      '/v1/room/meetings/x/board/lock',
      405,
      'method_not_allowed',
    ],
    ['a literal dot matched as any character', 'GET', '/aXb', 404, 'not_found'],
    ['broken percent-encoding', 'POST', '/v1/room/meetings/%E0%A4%A/board/lock', 404, 'not_found'],
  ])(
    '%s is refused with %s before the credential is looked at',
    async (_n, method, url, status, code) => {
      const { r, checked } = router();
      await expect(r.dispatch(request(method, url, '{}'), url, now)).rejects.toMatchObject({
        status,
        code,
      });
      expect(checked).toEqual([]);
    },
  );

  it('checks the credential before the handler reads the body', async () => {
    const { r, checked } = router();
    const url = '/v1/room/meetings/x/board/lock';
    await expect(r.dispatch(request('POST', url, '{"locked":1}'), url, now)).rejects.toThrow(
      'screen',
    );
    expect(checked).toEqual([url]);
  });
});
