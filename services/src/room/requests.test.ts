// What holds for every request: routes added later, the error body, and browser access.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { parseErrorBody, parseLockBody } from '@corvane/rooms';
import { startRoomService } from '../testing/room-service.ts';
import { validated } from './router.ts';

const t = startRoomService();

describe('routes added later', () => {
  it('are served with the same credentials, errors and validation', async () => {
    t.room.addRoute({
      method: 'POST',
      path: '/v1/room/meetings/:code/ai/echo',
      guard: 'screen',
      handle: async ({ params, body, subject }) => ({
        code: params.code,
        locked: validated(parseLockBody, await body()).locked,
        device: subject?.id,
      }),
    });
    const secret = await t.newScreen();
    const device = (await t.api.me(secret)).device.id;
    const path = '/v1/room/meetings/abcdefghjkmn/ai/echo';
    expect(
      (await t.api.raw('POST', path, { credential: secret, body: { locked: true } })).json,
    ).toEqual({
      code: 'abcdefghjkmn',
      locked: true,
      device,
    });
    expect((await t.api.raw('POST', path, { body: { locked: true } })).status).toBe(401);
    expect(
      (await t.api.raw('POST', path, { credential: secret, body: { locked: 1 } })).status,
    ).toBe(422);
  });
});

describe('any request', () => {
  it('gets an answer below 500, and every refusal carries the error body', async () => {
    const host = await t.newScreen();
    const code = await t.api.start(host);
    await t.api.join(host, code);
    const paths = [
      '/v1/room/enrol',
      '/v1/room/me',
      '/v1/room/heartbeat',
      '/v1/me',
      '/v1/me/sign-in',
      '/v1/me/sign-out',
      '/v1/room/meetings',
      `/v1/room/meetings/${code}/join`,
      `/v1/room/meetings/${code}/board-ticket`,
      `/v1/room/meetings/${code}/board/lock`,
      `/v1/room/meetings/${code}/leave`,
      `/v1/me/meetings/${code}/end`,
      '/admin/enrol-codes',
    ];
    await fc.assert(
      fc.asyncProperty(
        fc.constantFrom('GET', 'POST', 'PUT', 'DELETE', 'PATCH'),
        fc.oneof(
          fc.constantFrom(...paths),
          fc.webPath(),
          fc.string().map((x) => `/v1/room/${encodeURIComponent(x)}`),
        ),
        fc.oneof(
          fc.constant(undefined),
          fc.json(),
          fc.string(),
          fc.jsonValue().map((v) => JSON.stringify(v).slice(0, -1)),
        ),
        fc.constantFrom(
          undefined,
          `Device ${host}`,
          'Device ',
          'Account x',
          'Admin nope',
          'Device \u00ff',
          '',
        ),
        async (method, path, rawBody, authorization) => {
          const headers: Record<string, string> = {};
          if (authorization !== undefined) headers.authorization = authorization;
          const a = await t.api.raw(method, path, {
            headers,
            rawBody: method === 'GET' ? undefined : rawBody,
          });
          expect(a.status).toBeLessThan(500);
          if (a.status >= 300) parseErrorBody(a.json);
        },
      ),
      { numRuns: 150 },
    );
    await expect(t.api.me(host)).resolves.toHaveProperty('room');
  }, 60_000);
});

describe('browser access', () => {
  it.each([
    ['http://corvane.localhost', true],
    ['http://localhost:5173', true],
    ['http://127.0.0.1:4173', true],
    ['http://localhost', true],
    ['https://corvane.localhost', false],
    ['http://evil.example', false],
    ['http://localhost.evil.example', false],
    ['null', false],
  ])('preflight from %s allowed: %s', async (origin, allowed) => {
    const r = await fetch(`${t.room.url}/v1/room/me`, {
      method: 'OPTIONS',
      headers: {
        origin,
        'access-control-request-method': 'GET',
        'access-control-request-headers': 'authorization',
      },
    });
    expect(r.status).toBe(204);
    expect(r.headers.get('access-control-allow-origin')).toBe(allowed ? origin : null);
    if (allowed)
      expect(r.headers.get('access-control-allow-headers')).toMatch(/authorization.*content-type/);
  });

  it('error answers carry CORS headers too, so pages can read the message', async () => {
    const r = await fetch(`${t.room.url}/v1/room/me`, {
      headers: { origin: 'http://corvane.localhost' },
    });
    expect(r.status).toBe(401);
    expect(r.headers.get('access-control-allow-origin')).toBe('http://corvane.localhost');
  });

  it('serves the board pictures that demo boards point to', async () => {
    const r = await fetch(`${t.room.url}/pictures/floor-plan.png`, {
      headers: { origin: 'http://localhost:5173' },
    });
    expect(r.status).toBe(200);
    expect(r.headers.get('content-type')).toBe('image/png');
    expect(r.headers.get('access-control-allow-origin')).toBe('http://localhost:5173');
    const bytes = new Uint8Array(await r.arrayBuffer());
    expect([...bytes.slice(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  });

  it.each([
    ['/signup', 200, 'Create an account'],
    ['/forgot', 200, 'Forgotten password'],
    ['/pricing', 200, 'Plans'],
    ['/meet/abcdefghjkmn', 404, 'No such meeting'],
  ])('the web page %s opens', async (path, status, heading) => {
    const r = await fetch(`${t.room.url}${path}`);
    expect(r.status).toBe(status);
    expect(r.headers.get('content-type')).toContain('text/html');
    expect(await r.text()).toContain(heading);
  });

  it('the join page of a meeting names it and shows its code', async () => {
    const host = await t.newScreen();
    const code = await t.api.start(host, 'Budget <review>');
    const html = await (await fetch(`${t.room.url}/meet/${code}`)).text();
    expect(html).toContain('Budget &#60;review&#62;');
    expect(html).toContain(`${code.slice(0, 4)}-${code.slice(4, 8)}-${code.slice(8)}`);
  });
});
