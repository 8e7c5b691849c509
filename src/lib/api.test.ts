import { ValidationError } from '@corvane/rooms';
import {
  sampleEnrolResult,
  sampleHeartbeatResult,
  sampleJoinResult,
  samplePersonalMe,
  sampleRoomMe,
  sampleSignInResult,
  sampleTicketResult,
} from '@corvane/rooms/fixtures';
import fc from 'fast-check';
import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ACCOUNT_PREFIX,
  API_BASE,
  APP_VERSION,
  ApiError,
  api,
  authorization,
  base,
  createApi,
  isAccount,
  parseMeetingCode,
  platformOf,
  trimBase,
  versionOr,
  type Api,
} from './api.ts';

// A real HTTP server on 127.0.0.1 that records every request and answers
// with whatever the current test put in `answer`.
interface Seen {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}
interface Answer {
  status: number;
  body: string;
  type?: string;
}

let server: Server;
let root: string;
let client: Api;
let seen: Seen[] = [];
let answer: (req: Seen) => Answer = () => ({ status: 200, body: 'null' });

const json = (value: unknown, status = 200): Answer => ({
  status,
  body: JSON.stringify(value),
  type: 'application/json',
});

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk: string) => (body += chunk));
    req.on('end', () => {
      const request = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body };
      seen.push(request);
      const out = answer(request);
      res.writeHead(out.status, { 'content-type': out.type ?? 'text/plain' });
      res.end(out.body);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  root = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  client = createApi(root);
});

afterAll(async () => {
  await new Promise((resolve) => server.close(resolve));
});

beforeEach(() => {
  seen = [];
});

const SECRET = 'S'.repeat(40);
const TOKEN = 'T'.repeat(40);
const ACCOUNT = ACCOUNT_PREFIX + TOKEN;
const CODE = 'abcdefghjkmn';

/** What each route answers when all goes well. */
function happyAnswer(req: Seen): Answer {
  const path = req.url;
  if (path === '/v1/room/enrol') return json({ ...sampleEnrolResult(), extra: 1 });
  if (path === '/v1/room/me') return json(sampleRoomMe());
  if (path === '/v1/me') return json(samplePersonalMe());
  if (path === '/v1/room/heartbeat') return json(sampleHeartbeatResult());
  if (path === '/v1/me/sign-in') return json(sampleSignInResult());
  if (path === '/v1/me/sign-out') return json({ signedOut: true });
  if (path.endsWith('/meetings')) return json({ code: 'pqrstuvwxyz2', anything: [1, 2] });
  if (path.endsWith('/join')) return json(sampleJoinResult());
  if (path.endsWith('/board-ticket')) return json(sampleTicketResult());
  if (path.endsWith('/board/lock')) return json({ locked: true, by: 'host' });
  if (path.endsWith('/leave')) return json({ left: true });
  if (path.endsWith('/end')) return json({ ended: true });
  return json({ error: { code: 'not_found', message: 'No such route.' } }, 404);
}

type Op = [
  name: string,
  run: (a: Api, credential: string) => Promise<unknown>,
  method: 'GET' | 'POST',
  path: (b: string) => string,
  sendsCredential: boolean,
  body: string | undefined,
  result: unknown,
];

const enrolBody = {
  code: 'ABCD-2345',
  installId: 'i'.repeat(32),
  platform: 'linux' as const,
  appVersion: '0.3.0',
};
const signInBody = {
  email: 'ada@example.com',
  password: 'pw',
  platform: 'windows' as const,
  appVersion: '0.3.0',
};

const OPS: Op[] = [
  [
    'enrol',
    (a) => a.enrol(enrolBody),
    'POST',
    () => '/v1/room/enrol',
    false,
    '{"code":"ABCD-2345","installId":"iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii","platform":"linux","appVersion":"0.3.0"}',
    sampleEnrolResult(),
  ],
  ['me', (a, c) => a.me(c), 'GET', () => '/v1/room/me', true, undefined, sampleRoomMe()],
  [
    'heartbeat',
    (a, c) => a.heartbeat(c, '0.3.0', true),
    'POST',
    () => '/v1/room/heartbeat',
    true,
    '{"appVersion":"0.3.0","inCall":true}',
    sampleHeartbeatResult(),
  ],
  [
    'start',
    (a, c) => a.start(c),
    'POST',
    (b) => `${b}/meetings`,
    true,
    '{"title":""}',
    'pqrstuvwxyz2',
  ],
  [
    'join',
    (a, c) => a.join(c, CODE),
    'POST',
    (b) => `${b}/meetings/${CODE}/join`,
    true,
    '{}',
    sampleJoinResult(),
  ],
  [
    'ticket',
    (a, c) => a.ticket(c, CODE),
    'POST',
    (b) => `${b}/meetings/${CODE}/board-ticket`,
    true,
    '{}',
    sampleTicketResult(),
  ],
  [
    'lock',
    (a, c) => a.lock(c, CODE, true),
    'POST',
    (b) => `${b}/meetings/${CODE}/board/lock`,
    true,
    '{"locked":true}',
    { locked: true, by: 'host' },
  ],
  [
    'leave',
    (a, c) => a.leave(c, CODE),
    'POST',
    (b) => `${b}/meetings/${CODE}/leave`,
    true,
    '{}',
    { left: true },
  ],
  [
    'end',
    (a, c) => a.end(c, CODE),
    'POST',
    (b) => `${b}/meetings/${CODE}/end`,
    true,
    '{}',
    { ended: true },
  ],
  [
    'signIn',
    (a) => a.signIn(signInBody),
    'POST',
    () => '/v1/me/sign-in',
    false,
    '{"email":"ada@example.com","password":"pw","platform":"windows","appVersion":"0.3.0"}',
    ACCOUNT_PREFIX + sampleSignInResult().token,
  ],
  [
    'signOut',
    (a, c) => a.signOut(c),
    'POST',
    () => '/v1/me/sign-out',
    true,
    '{}',
    { signedOut: true },
  ],
  [
    'personalMe',
    (a, c) => a.personalMe(c),
    'GET',
    () => '/v1/me',
    true,
    undefined,
    samplePersonalMe(),
  ],
];

const CREDENTIALS = [
  ['screen secret', SECRET, '/v1/room', `Device ${SECRET}`],
  ['account credential', ACCOUNT, '/v1/me', `Account ${TOKEN}`],
] as const;

describe('operations', () => {
  beforeEach(() => {
    answer = happyAnswer;
  });

  describe.each(CREDENTIALS)('with a %s', (_kind, credential, family, header) => {
    it.each(OPS)('%s', async (_name, run, method, path, sendsCredential, body, result) => {
      await expect(run(client, credential)).resolves.toEqual(result);
      expect(seen).toHaveLength(1);
      const req = seen[0]!;
      expect(req.method).toBe(method);
      expect(req.url).toBe(path(family));
      expect(req.headers.authorization).toBe(sendsCredential ? header : undefined);
      expect(req.headers['content-type']).toBe(body === undefined ? undefined : 'application/json');
      expect(req.body).toBe(body ?? '');
    });
  });

  it('sends a title given to start', async () => {
    await client.start(SECRET, 'Retro');
    expect(seen[0]!.body).toBe('{"title":"Retro"}');
  });

  it('puts the meeting code into the path as it is', async () => {
    await client.leave(SECRET, 'Code-With-Caps');
    expect(seen[0]!.url).toBe('/v1/room/meetings/Code-With-Caps/leave');
  });

  it('removes one trailing "/" from the base address', async () => {
    await createApi(`${root}/`).me(SECRET);
    expect(seen[0]!.url).toBe('/v1/room/me');
  });
});

describe('answers outside 200 to 299', () => {
  it.each([
    [
      'the error body',
      json({ error: { code: 'forbidden', message: 'Not your room.' } }, 403),
      403,
      'forbidden',
      'Not your room.',
    ],
    [
      'an HTML page',
      { status: 500, body: '<html><body>Oops</body></html>', type: 'text/html' },
      500,
      'error',
      'Something went wrong.',
    ],
    ['an empty body', { status: 401, body: '' }, 401, 'error', 'Something went wrong.'],
    ['JSON null', json(null, 502), 502, 'error', 'Something went wrong.'],
    ['a null error member', json({ error: null }, 400), 400, 'error', 'Something went wrong.'],
    [
      'only a code',
      json({ error: { code: 'expired' } }, 401),
      401,
      'expired',
      'Something went wrong.',
    ],
    [
      'only a message',
      json({ error: { message: 'Slow down.', code: null } }, 429),
      429,
      'error',
      'Slow down.',
    ],
    [
      'a message that is not text',
      json({ error: { code: 'x', message: { en: 'y' } } }, 409),
      409,
      'x',
      'Something went wrong.',
    ],
    ['a redirect', { status: 304, body: '' }, 304, 'error', 'Something went wrong.'],
  ] as const)('reads %s', async (_name, reply, status, code, message) => {
    answer = () => reply;
    const error = await client.me(SECRET).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status, code, message, detail: undefined });
  });
});

describe('answers that are not JSON', () => {
  beforeEach(() => {
    answer = () => ({ status: 200, body: 'all good', type: 'text/plain' });
  });

  it('makes a validated operation fail with a validation failure, not an ApiError', async () => {
    const error = await client.me(SECRET).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ValidationError);
    expect(error).not.toBeInstanceOf(ApiError);
  });

  it.each([
    ['leave', (a: Api) => a.leave(SECRET, CODE)],
    ['end', (a: Api) => a.end(SECRET, CODE)],
    ['lock', (a: Api) => a.lock(SECRET, CODE, false)],
  ])('gives null from %s', async (_name, run) => {
    await expect(run(client)).resolves.toBeNull();
  });

  it('refuses a start answer without a meeting code', async () => {
    await expect(client.start(SECRET)).rejects.toBeInstanceOf(ValidationError);
  });

  it('refuses a profile that breaks its record', async () => {
    answer = () => json({ ...sampleRoomMe(), meetings: [{ code: 'ABCDEFGHJKMN' }] });
    await expect(client.me(SECRET)).rejects.toThrow(/meetings\[0\]\.code/);
  });
});

describe('no answer', () => {
  let deadRoot: string;
  let consoleError: ReturnType<typeof vi.spyOn>;

  beforeAll(async () => {
    // A port that was free a moment ago and has nobody listening now.
    const probe = createServer();
    await new Promise<void>((resolve) => probe.listen(0, '127.0.0.1', resolve));
    deadRoot = `http://127.0.0.1:${(probe.address() as AddressInfo).port}`;
    await new Promise((resolve) => probe.close(resolve));
  });

  beforeEach(() => {
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    consoleError.mockRestore();
  });

  it.each(OPS)('%s fails as offline', async (_name, run, _method, path) => {
    const error = await run(createApi(deadRoot), SECRET).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    const url = deadRoot + path('/v1/room');
    expect(error).toMatchObject({
      status: 0,
      code: 'offline',
      message: 'No connection to Corvane. Check the network and try again.',
    });
    const detail = (error as ApiError).detail!;
    expect(detail.startsWith('TypeError: ')).toBe(true);
    expect(detail.endsWith(` \u2014 ${url}`)).toBe(true);
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError).toHaveBeenCalledWith(
      '[meet-room] request failed',
      path('/v1/room'),
      expect.anything(),
    );
  });

  it.each([
    ['an error without a name', Object.assign(new Error('boom'), { name: '' }), 'Error: boom'],
    ['a plain text', 'blocked by policy', 'Error: blocked by policy'],
    ['an object without a message', { name: 'AbortError' }, 'AbortError: [object Object]'],
  ])('describes %s', async (_name, failure, start) => {
    const failing = createApi('http://corvane.invalid', () => Promise.reject(failure));
    const error = (await failing.me(SECRET).catch((e: unknown) => e)) as ApiError;
    expect(error.detail).toBe(`${start} \u2014 http://corvane.invalid/v1/room/me`);
  });
});

describe('aiFetch', () => {
  let inits: RequestInit[];
  let ai: Api;

  beforeEach(() => {
    inits = [];
    answer = () => json({ error: { code: 'no_ai', message: 'Not here.' } }, 402);
    ai = createApi(root, (input, init) => {
      inits.push(init ?? {});
      return fetch(input, init);
    });
  });

  it.each([
    [
      'a body and no method',
      { body: { seq: 1, text: 'Hello' } },
      'POST',
      '{"seq":1,"text":"Hello"}',
      'application/json',
    ],
    ['no body', {}, 'GET', '', undefined],
    ['a method and no body', { method: 'DELETE' }, 'DELETE', '', undefined],
    [
      'a method and a body',
      { method: 'PUT', body: [1, 'a'] },
      'PUT',
      '[1,"a"]',
      'application/json',
    ],
  ] as const)('with %s', async (_name, options, method, body, type) => {
    const res = await ai.aiFetch(ACCOUNT, CODE, '/notes?since=2', options);
    expect(res.status).toBe(402);
    expect(await res.json()).toEqual({ error: { code: 'no_ai', message: 'Not here.' } });
    const req = seen[0]!;
    expect(req.method).toBe(method);
    expect(req.url).toBe(`/v1/me/meetings/${CODE}/ai/notes?since=2`);
    expect(req.headers.authorization).toBe(`Account ${TOKEN}`);
    expect(req.headers['content-type']).toBe(type);
    expect(req.body).toBe(body);
    expect(inits[0]!.cache).toBe('no-store');
  });

  it('passes keepalive on and uses the screen route family', async () => {
    await ai.aiFetch(SECRET, CODE, '/segments', { body: { seq: 9 }, keepalive: true });
    expect(inits[0]!.keepalive).toBe(true);
    expect(seen[0]!.url).toBe(`/v1/room/meetings/${CODE}/ai/segments`);
    expect(seen[0]!.headers.authorization).toBe(`Device ${SECRET}`);
  });

  it('lets a transport failure surface as it is', async () => {
    const failing = createApi(root, () => Promise.reject(new TypeError('Failed to fetch')));
    await expect(failing.aiFetch(SECRET, CODE, '/state')).rejects.toThrow(TypeError);
  });
});

describe('credentials', () => {
  it.each([
    [undefined, false, '/v1/room'],
    [null, false, '/v1/room'],
    ['', false, '/v1/room'],
    ['acct:', true, '/v1/me'],
    [ACCOUNT, true, '/v1/me'],
    [SECRET, false, '/v1/room'],
    ['ACCT:' + TOKEN, false, '/v1/room'],
    [' acct:' + TOKEN, false, '/v1/room'],
  ])('%j: account %s, routes under %s', (credential, account, family) => {
    expect(isAccount(credential)).toBe(account);
    expect(base(credential)).toBe(family);
  });

  it.each([
    [ACCOUNT, `Account ${TOKEN}`],
    [SECRET, `Device ${SECRET}`],
  ])('authorizes %s as %s', (credential, header) => {
    expect(authorization(credential)).toBe(header);
  });
});

describe('build settings', () => {
  it('takes the base address and version of this build', () => {
    expect(API_BASE).toBe('http://127.0.0.1:8787');
    expect(APP_VERSION).toBe('0.3.0');
    expect(api.aiFetch).toBeTypeOf('function');
  });

  it.each([
    ['https://rooms.corvane.example/', 'https://rooms.corvane.example'],
    ['https://rooms.corvane.example//', 'https://rooms.corvane.example/'],
    ['http://127.0.0.1:8787', 'http://127.0.0.1:8787'],
  ])('trims %j to %j', (value, trimmed) => {
    expect(trimBase(value)).toBe(trimmed);
  });

  it.each([
    ['0.3.0', '0.3.0'],
    [undefined, '0.1.0'],
    ['', '0.1.0'],
  ])('version %j reads as %j', (value, version) => {
    expect(versionOr(value)).toBe(version);
  });

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/131.0', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/131.0', 'linux'],
    ['Node.js/24', 'linux'],
    [undefined, 'linux'],
  ])('platform of %j is %s', (ua, platform) => {
    expect(platformOf(ua)).toBe(platform);
  });
});

describe('parseMeetingCode', () => {
  it.each([
    ['  ABCD-EFGH-JKMN  ', 'abcdefghjkmn'],
    ['abc def ghj kmn', 'abcdefghjkmn'],
    ['abcdefghjkmn', 'abcdefghjkmn'],
    ['\tabcd\nefgh jkmn', 'abcdefghjkmn'],
    ['https://corvane.example/meet/abcdefghjkmn?x=1', 'abcdefghjkmn'],
    ['https://corvane.example/meet/abcdefghjkmn', 'abcdefghjkmn'],
    ['https://corvane.example/meet/abcdefghjkmn/', 'abcdefghjkmn'],
    ['https://corvane.example/meet/abcdefghjkmn#board', 'abcdefghjkmn'],
    ['HTTPS://CORVANE.EXAMPLE/MEET/ABCDEFGHJKMN', 'abcdefghjkmn'],
    ['/MEET/ABCDEFGHJKMN', 'abcdefghjkmn'],
    ['Join: https://corvane.example/meet/abcd-efgh-jkmn/ now', 'abcdefghjkmn'],
    // Removing the spaces glues the next word to the code, which then has 15 letters.
    ['Join: https://corvane.example/meet/abcd-efgh-jkmn now', null],
    ['abcdefghjkml', null],
    ['abcdefghjkmo', null],
    ['https://corvane.example/meet/abcdefghjklm', null],
    ['https://corvane.example/meet/abcdefghjkmnp', null],
    ['https://corvane.example/meet/abcdefghjkmn&x=1', null],
    ['https://corvane.example/join/abcdefghjkmn', null],
    ['abcdefghjkm', null],
    ['abcdefghjkm1', null],
    ['abcdefghjkm0', null],
    ['abcd_efgh_jkmn', null],
    ['', null],
    ['   ', null],
    [null, null],
    [undefined, null],
  ])('%j gives %j', (input, code) => {
    expect(parseMeetingCode(input)).toBe(code);
  });
});

describe('parseMeetingCode on generated input', () => {
  const SAFE = 'abcdefghijkmnpqrstuvwxyz23456789'; // no l and no o
  const code = fc.string({ unit: fc.constantFrom(...SAFE), minLength: 12, maxLength: 12 });
  const noise = fc.constantFrom('', ' ', '-', '\t', ' - ');

  it('finds a typed code whatever its case, spacing and hyphens', () => {
    fc.assert(
      fc.property(
        code,
        fc.array(noise, { minLength: 13, maxLength: 13 }),
        fc.boolean(),
        (c, gaps, upper) => {
          const typed = [...c].map((ch, i) => gaps[i] + ch).join('') + gaps[12];
          expect(parseMeetingCode(upper ? typed.toUpperCase() : typed)).toBe(c);
        },
      ),
    );
  });

  it('finds the code of a join link', () => {
    fc.assert(
      fc.property(code, fc.webUrl(), fc.constantFrom('', '/', '?x=1', '#top'), (c, site, tail) => {
        const origin = new URL(site).origin;
        expect(parseMeetingCode(`${origin}/meet/${c}${tail}`)).toBe(c);
      }),
    );
  });

  it('answers only codes that the service could have made', () => {
    fc.assert(
      fc.property(fc.string({ maxLength: 60 }), (input) => {
        const result = parseMeetingCode(input);
        if (result !== null) expect(result).toMatch(/^[a-km-np-z2-9]{12}$/);
      }),
    );
  });
});
