import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import fc from 'fast-check';
import { TokenVerifier } from 'livekit-server-sdk';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { parseErrorBody, participantOf } from '@corvane/rooms';
import { BoardServer } from '../board/server.ts';
import { openDatabase } from '../core/db.ts';
import { DEMO_ACCOUNTS, ensureDemoData } from '../core/demo.ts';
import { Store } from '../core/store.ts';
import { checkTicket } from '../core/tickets.ts';
import { RoomApi, RoomApiError } from '../testing/api.ts';
import { BoardClient } from '../testing/board.ts';
import { parseLockBody } from '@corvane/rooms';
import { validated } from './router.ts';
import { RoomService } from './service.ts';

const LK = { key: 'APItestkey', secret: 's'.repeat(43) };
const KEYS = {
  ticketKey: 't'.repeat(43),
  participantKey: 'p'.repeat(43),
  adminToken: 'a'.repeat(43),
};

let dir: string;
let store: Store;
let board: BoardServer;
let room: RoomService;
let api: RoomApi;
let clock = Date.now();
const closedRooms: string[] = [];

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), 'corvane-room-'));
  store = new Store(openDatabase(join(dir, 'corvane.db')));
  await ensureDemoData(store, clock);
  board = new BoardServer({ port: 0, store, ticketKey: KEYS.ticketKey, now: () => clock });
  await board.start();
  room = new RoomService({
    store,
    conference: {
      url: 'ws://127.0.0.1:7880',
      ...LK,
      closeRoom: async (name) => void closedRooms.push(name),
    },
    boards: board,
    port: 0,
    siteRoot: 'http://127.0.0.1:8787',
    ...KEYS,
    now: () => clock,
    clockMs: 25,
  });
  await room.start();
  api = new RoomApi(room.url);
});

afterAll(async () => {
  await room?.stop();
  await board?.stop();
  store?.db.close();
  rmSync(dir, { recursive: true, force: true });
});

/** The refusal of a call, with its error body already checked by the record. */
async function refusal(
  p: Promise<unknown>,
): Promise<{ status: number; code: string; message: string }> {
  try {
    await p;
  } catch (err) {
    if (err instanceof RoomApiError)
      return { status: err.status, code: err.code, message: err.message };
    throw err;
  }
  throw new Error('the call was not refused');
}

async function newScreen(roomName?: string): Promise<string> {
  const { code } = room.admin.mintCode(roomName);
  return (await api.enrol(code)).secret;
}

describe('enrolment', () => {
  it('a valid code enrols once and the secret loads the room profile', async () => {
    const { code, roomId } = room.admin.mintCode('Spree');
    expect(code).toMatch(/^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/);
    const enrolled = await api.enrol(code);
    expect(enrolled.secret).toMatch(/^[A-Za-z0-9_-]{40,64}$/);
    const me = await api.me(enrolled.secret);
    expect(me.device.id).toBe(enrolled.deviceId);
    expect(me.room).toMatchObject({
      id: roomId,
      name: 'Spree',
      timezone: 'Europe/Berlin',
      locale: 'de',
    });
    expect(me.company.name).toBe('Brightwater Labs');
    expect(me.meetings.some((m) => m.state === 'live')).toBe(true);
    expect(me.meetings.some((m) => m.startsAt === null)).toBe(true);
    expect(me.services).toEqual({ video: true, board: true });

    expect(await refusal(api.enrol(code))).toMatchObject({ status: 400, code: 'invalid_code' });
  });

  it.each([
    ['lower case without the hyphen', (c: string) => c.replace('-', '').toLowerCase()],
    ['with white space around it', (c: string) => `  ${c} `],
  ])('a code typed %s is accepted', async (_name, typed) => {
    const { code } = room.admin.mintCode();
    await expect(api.enrol(typed(code))).resolves.toHaveProperty('secret');
  });

  it('a code older than ten minutes is refused, and one just younger is not', async () => {
    const older = room.admin.mintCode();
    const younger = room.admin.mintCode();
    const start = clock;
    try {
      clock = start + 10 * 60_000;
      expect(await refusal(api.enrol(older.code))).toMatchObject({
        status: 400,
        code: 'code_expired',
      });
      clock = start + 10 * 60_000 - 1000;
      await expect(api.enrol(younger.code)).resolves.toHaveProperty('secret');
    } finally {
      clock = start;
    }
  });

  it('a company with all its screens connected cannot enrol another', async () => {
    const { code } = room.admin.mintCode();
    const used = store.screensUsed(store.rooms()[0]!.company_id);
    store.db.prepare('UPDATE companies SET screens_limit = ?').run(used);
    try {
      expect(await refusal(api.enrol(code))).toMatchObject({ status: 403, code: 'screen_limit' });
    } finally {
      store.db.prepare('UPDATE companies SET screens_limit = 100').run();
    }
    // The refused attempt did not use the code up.
    await expect(api.enrol(code)).resolves.toHaveProperty('secret');
  });

  it('enrolling the same installation again replaces its former secret', async () => {
    const install = 'install-0123456789abcdef';
    const first = await api.enrol(room.admin.mintCode('Atlas').code, install);
    const second = await api.enrol(room.admin.mintCode('Pacific').code, install);
    expect((await refusal(api.me(first.secret))).status).toBe(401);
    expect((await api.me(second.secret)).room.name).toBe('Pacific');
  });
});

describe('credentials', () => {
  it.each(DEMO_ACCOUNTS.map((a) => [a.email, a.ai, a.plan] as const))(
    '%s signs in and loads the personal profile',
    async (email, ai, plan) => {
      const credential = await api.signIn(`  ${email.toUpperCase()} `, 'corvane-demo');
      expect(credential.slice('acct:'.length)).toMatch(/^[A-Za-z0-9_-]{40,64}$/);
      const me = await api.personalMe(credential);
      expect(me).toMatchObject({ user: { email }, plan, ai });
      expect(me.meetings.length).toBeGreaterThan(0);
    },
  );

  it.each([
    ['a wrong password', DEMO_ACCOUNTS[0]!.email, 'corvane-demo!'],
    ['an unknown address', 'nobody@corvane.test', 'corvane-demo'],
  ])('sign-in with %s is refused with 401', async (_name, email, password) => {
    expect(await refusal(api.signIn(email, password))).toMatchObject({
      status: 401,
      code: 'invalid_credentials',
    });
  });

  it('an account token stops working when it expires after 30 days', async () => {
    const credential = await api.signIn(DEMO_ACCOUNTS[0]!.email, 'corvane-demo');
    const start = clock;
    try {
      clock = start + 30 * 24 * 3_600_000 - 1000;
      await expect(api.personalMe(credential)).resolves.toHaveProperty('user');
      clock = start + 30 * 24 * 3_600_000;
      expect((await refusal(api.personalMe(credential))).status).toBe(401);
    } finally {
      clock = start;
    }
  });

  it('after ten failed sign-ins an address is refused with 429 for fifteen minutes', async () => {
    const email = 'guesser@corvane.test';
    for (let i = 0; i < 10; i++) {
      expect((await refusal(api.signIn(email, `wrong-${i}`))).status).toBe(401);
    }
    expect(await refusal(api.signIn(email, 'wrong'))).toMatchObject({
      status: 429,
      code: 'too_many_attempts',
    });
    // Other addresses are not affected.
    await expect(api.signIn(DEMO_ACCOUNTS[1]!.email, 'corvane-demo')).resolves.toMatch(/^acct:/);
    const start = clock;
    try {
      clock = start + 15 * 60_000 + 1;
      expect((await refusal(api.signIn(email, 'wrong'))).status).toBe(401);
    } finally {
      clock = start;
    }
  });

  it('a disconnected screen gets 401 on its next profile, heartbeat and meeting request', async () => {
    const secret = await newScreen();
    const me = await api.me(secret);
    await room.admin.disconnectScreen(me.device.id);
    for (const p of [api.me(secret), api.heartbeat(secret), api.start(secret)]) {
      expect((await refusal(p)).status).toBe(401);
    }
  });

  it('a signed-out account gets 401 afterwards', async () => {
    const credential = await api.signIn(DEMO_ACCOUNTS[1]!.email, 'corvane-demo');
    await api.signOut(credential);
    expect((await refusal(api.personalMe(credential))).status).toBe(401);
  });

  it.each([
    ['a screen secret on the account routes', 'GET', '/v1/me', (s: string) => `Device ${s}`],
    ['a screen secret sent as an account token', 'GET', '/v1/me', (s: string) => `Account ${s}`],
    ['no credential', 'GET', '/v1/room/me', () => ''],
    ['an unknown secret', 'GET', '/v1/room/me', () => `Device ${'x'.repeat(43)}`],
    ['a bearer token', 'GET', '/v1/room/me', (s: string) => `Bearer ${s}`],
  ])('%s is refused with 401', async (_name, method, path, header) => {
    const secret = await newScreen();
    const a = await api.raw(method, path, { headers: { authorization: header(secret) } });
    expect(a.status).toBe(401);
    parseErrorBody(a.json);
  });

  it('the heartbeat records version, call flag and time, and answers the latest version', async () => {
    const secret = await newScreen('Boğaziçi');
    const id = (await api.me(secret)).device.id;
    room.admin.setLatestVersion(null);
    expect(await api.heartbeat(secret, '0.2.9', true)).toEqual({
      ok: true,
      revoked: false,
      latestVersion: null,
    });
    room.admin.setLatestVersion('0.4.0');
    expect((await api.heartbeat(secret, '0.3.0', false)).latestVersion).toBe('0.4.0');
    const listed = room.admin.screens().find((s) => s.id === id);
    expect(listed).toMatchObject({
      appVersion: '0.3.0',
      inCall: false,
      lastSeenAt: new Date(clock).toISOString(),
    });
    room.admin.setLatestVersion(null);
  });
});

describe('meetings', () => {
  it('the starter hosts; others join as guests with their own board identity', async () => {
    const host = await newScreen('Atlas');
    const guest = await api.signIn(DEMO_ACCOUNTS[0]!.email, 'corvane-demo');
    const code = await api.start(host);
    expect((await api.me(host)).meetings.find((m) => m.code === code)).toMatchObject({
      state: 'live',
    });

    const h = await api.join(host, code);
    const g = await api.join(guest, code);
    expect([h.role, g.role]).toEqual(['host', 'guest']);
    expect(h.title).toBe('Meeting in Atlas');
    expect(h.joinUrl).toBe(`http://127.0.0.1:8787/meet/${code}`);
    expect(h.board.document).toBe(g.board.document);
    expect(h.board.url).toBe(board.url);

    for (const [j, role] of [
      [h, 'host'],
      [g, 'guest'],
    ] as const) {
      const author = participantOf(j.participantToken);
      const ticket = checkTicket(KEYS.ticketKey, j.board.ticket, j.board.document, clock);
      expect(ticket.ok && ticket.claims).toMatchObject({ participant: author, role });
      const grant = await new TokenVerifier(LK.key, LK.secret).verify(j.video.token);
      expect(grant.sub).toBe(author);
      expect(grant.video).toMatchObject({ roomJoin: true, room: code, canPublish: true });
    }
    expect(participantOf(h.participantToken)).not.toBe(participantOf(g.participantToken));
    const fresh = await api.ticket(guest, code);
    expect(fresh.locked).toBe(false);
  });

  it('a guest is refused end and lock with 403; the host may do both', async () => {
    const host = await api.signIn(DEMO_ACCOUNTS[1]!.email, 'corvane-demo');
    const guest = await newScreen();
    const code = await api.start(host);
    await api.join(host, code);
    await api.join(guest, code);

    expect(await refusal(api.lock(guest, code, true))).toMatchObject({
      status: 403,
      code: 'host_only',
    });
    expect(await refusal(api.end(guest, code))).toMatchObject({ status: 403, code: 'host_only' });
    expect(closedRooms).not.toContain(code);

    const guestBoard = await BoardClient.open((await api.join(guest, code)).board, 'guest');
    try {
      expect(await api.lock(host, code, true)).toEqual({ locked: true });
      expect((await api.ticket(guest, code)).locked).toBe(true);
      // The lock reaches open boards through the document's control map, and scopes the guest read-only.
      await guestBoard.until(() => guestBoard.locked);
      guestBoard.draw([0.1, 0.1]);
      await new Promise((r) => setTimeout(r, 200));
      const fresh = await BoardClient.open((await api.join(host, code)).board, 'host');
      expect(fresh.strokes).toEqual([]);
      fresh.destroy();
    } finally {
      guestBoard.destroy();
    }
    expect(await api.end(host, code)).toEqual({ ended: true });
    expect(closedRooms).toContain(code);
    expect(await refusal(api.join(guest, code))).toMatchObject({
      status: 410,
      code: 'meeting_ended',
    });
    expect((await api.personalMe(host)).meetings.map((m) => m.code)).not.toContain(code);
  });

  it('an unknown meeting is 404 on every meeting route', async () => {
    const secret = await newScreen();
    for (const p of [
      api.join(secret, 'abcdefghjkmn'),
      api.ticket(secret, 'abcdefghjkmn'),
      api.lock(secret, 'abcdefghjkmn', true),
      api.leave(secret, 'abcdefghjkmn'),
      api.end(secret, 'abcdefghjkmn'),
      api.join(secret, 'NOT-A-CODE'),
    ]) {
      expect(await refusal(p)).toMatchObject({ status: 404 });
    }
  });

  it('a board ticket is only for participants who joined', async () => {
    const host = await newScreen();
    const code = await api.start(host);
    expect(await refusal(api.ticket(await newScreen(), code))).toMatchObject({
      status: 403,
      code: 'not_joined',
    });
  });

  it('the end time closes the conference room and drops the meeting from the list', async () => {
    const host = await newScreen('Pacific');
    const code = await api.start(host);
    const j = await api.join(host, code);
    const start = clock;
    try {
      clock = Date.parse(j.endsAt) + 1;
      await expect.poll(() => closedRooms.includes(code)).toBe(true);
      expect((await api.me(host)).meetings.map((m) => m.code)).not.toContain(code);
    } finally {
      clock = start;
    }
  });

  it('call minutes count from join to leave', async () => {
    const host = await newScreen();
    const code = await api.start(host);
    await api.join(host, code);
    const start = clock;
    try {
      clock = start + 5 * 60_000;
      await api.leave(host, code);
      expect((await api.me(host)).limits.minutesUsed).toBe(5);
    } finally {
      clock = start;
    }
  });
});

describe('routes added later', () => {
  it('are served with the same credentials, errors and validation', async () => {
    room.addRoute({
      method: 'POST',
      path: '/v1/room/meetings/:code/ai/echo',
      guard: 'screen',
      handle: async ({ params, body, subject }) => ({
        code: params.code,
        locked: validated(parseLockBody, await body()).locked,
        device: subject?.id,
      }),
    });
    const secret = await newScreen();
    const device = (await api.me(secret)).device.id;
    const path = '/v1/room/meetings/abcdefghjkmn/ai/echo';
    expect(
      (await api.raw('POST', path, { credential: secret, body: { locked: true } })).json,
    ).toEqual({
      code: 'abcdefghjkmn',
      locked: true,
      device,
    });
    expect((await api.raw('POST', path, { body: { locked: true } })).status).toBe(401);
    expect((await api.raw('POST', path, { credential: secret, body: { locked: 1 } })).status).toBe(
      422,
    );
  });
});

describe('bad input', () => {
  let host: string;
  let code: string;
  beforeAll(async () => {
    host = await newScreen();
    code = await api.start(host);
    await api.join(host, code);
  });

  it.each([
    [
      'an enrol code of the wrong form',
      'POST',
      '/v1/room/enrol',
      { code: 'ABCI-2345', installId: 'a'.repeat(16), platform: 'linux', appVersion: '0.3.0' },
      'Enter the 8-character code from Corvane',
    ],
    [
      'an enrol body without installId',
      'POST',
      '/v1/room/enrol',
      { code: 'ABCD-2345', platform: 'linux', appVersion: '0.3.0' },
      'installId',
    ],
    [
      'an unknown platform',
      'POST',
      '/v1/me/sign-in',
      { email: 'a@b.c', password: 'x', platform: 'mac', appVersion: '0.3.0' },
      'platform',
    ],
    [
      'a password of the wrong type',
      'POST',
      '/v1/me/sign-in',
      { email: 'a@b.c', password: 12345, platform: 'linux', appVersion: '0.3.0' },
      'password',
    ],
    ['a heartbeat without a version', 'POST', '/v1/room/heartbeat', { inCall: true }, 'appVersion'],
    [
      'a heartbeat flag given as text',
      'POST',
      '/v1/room/heartbeat',
      { appVersion: '0.3.0', inCall: 'yes' },
      'inCall',
    ],
    ['a title longer than 120', 'POST', '/v1/room/meetings', { title: 'x'.repeat(121) }, 'title'],
    [
      'a lock flag given as text',
      'POST',
      '/v1/room/meetings/CODE/board/lock',
      { locked: 'true' },
      'locked',
    ],
    ['a join body that is a list', 'POST', '/v1/room/meetings/CODE/join', [], 'object'],
    ['a body that is a bare number', 'POST', '/v1/room/heartbeat', 42, 'object'],
  ])('%s gets 422 naming the problem', async (_name, method, path, body, mention) => {
    const a = await api.raw(method, path.replace('CODE', code), { credential: host, body });
    expect(a.status).toBe(422);
    const e = parseErrorBody(a.json);
    expect(e.error.code).toBe('invalid_body');
    expect(e.error.message).toContain(mention);
  });

  it.each([
    [
      'malformed JSON',
      'POST',
      '/v1/room/heartbeat',
      { rawBody: '{"appVersion":' },
      400,
      'invalid_json',
    ],
    [
      'a huge body',
      'POST',
      '/v1/room/heartbeat',
      { rawBody: `{"appVersion":"${'x'.repeat(200_000)}"}` },
      413,
      'body_too_large',
    ],
    ['an unknown route', 'GET', '/v1/room/nothing', {}, 404, 'not_found'],
    ['the wrong method', 'GET', '/v1/room/heartbeat', {}, 405, 'method_not_allowed'],
    [
      'broken percent-encoding in the path',
      'POST',
      '/v1/room/meetings/%E0%A4%A/join',
      { body: {} },
      404,
      'not_found',
    ],
    ['an unknown picture', 'GET', '/pictures/nothing.png', {}, 404, 'not_found'],
    ['the admin routes without the token', 'GET', '/admin/screens', {}, 401, 'unauthorized'],
  ])('%s gets the error body with status %s', async (_name, method, path, o, status, errorCode) => {
    const a = await api.raw(method, path, { credential: host, ...o });
    expect(a.status).toBe(status);
    expect(parseErrorBody(a.json).error.code).toBe(errorCode);
    // The service is still answering after it.
    await expect(api.me(host)).resolves.toHaveProperty('room');
  });
});

describe('any request', () => {
  it('gets an answer below 500, and every refusal carries the error body', async () => {
    const host = await newScreen();
    const code = await api.start(host);
    await api.join(host, code);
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
          const a = await api.raw(method, path, {
            headers,
            rawBody: method === 'GET' ? undefined : rawBody,
          });
          expect(a.status).toBeLessThan(500);
          if (a.status >= 300) parseErrorBody(a.json);
        },
      ),
      { numRuns: 150 },
    );
    await expect(api.me(host)).resolves.toHaveProperty('room');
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
    const r = await fetch(`${room.url}/v1/room/me`, {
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
    const r = await fetch(`${room.url}/v1/room/me`, {
      headers: { origin: 'http://corvane.localhost' },
    });
    expect(r.status).toBe(401);
    expect(r.headers.get('access-control-allow-origin')).toBe('http://corvane.localhost');
  });

  it('serves the board pictures that demo boards point to', async () => {
    const r = await fetch(`${room.url}/pictures/floor-plan.png`, {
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
    const r = await fetch(`${room.url}${path}`);
    expect(r.status).toBe(status);
    expect(r.headers.get('content-type')).toContain('text/html');
    expect(await r.text()).toContain(heading);
  });

  it('the join page of a meeting names it and shows its code', async () => {
    const host = await newScreen();
    const code = await api.start(host, 'Budget <review>');
    const html = await (await fetch(`${room.url}/meet/${code}`)).text();
    expect(html).toContain('Budget &#60;review&#62;');
    expect(html).toContain(`${code.slice(0, 4)}-${code.slice(4, 8)}-${code.slice(8)}`);
  });
});
