import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createRoomClient, trimBase, type RoomClient } from './client.ts';
import { ValidationError, parseErrorBody } from './contracts.ts';
import { ACCOUNT_PREFIX, authorization, base, credentialToken, isAccount } from './credential.ts';
import { ApiError, isApiError } from './errors.ts';
import {
  CLIENT_OPS,
  SAMPLE_ACCOUNT as ACCOUNT,
  SAMPLE_CODE as CODE,
  SAMPLE_SECRET as SECRET,
  SAMPLE_TOKEN as TOKEN,
  sampleAnswer,
  sampleRoomMe,
} from './fixtures.ts';
import { ACCOUNT_BASE, MEETING, PATHS, SCREEN_BASE, meetingPath, meetingsPath } from './routes.ts';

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
let client: RoomClient;
let seen: Seen[] = [];
let answer: (req: Seen) => Answer = () => ({ status: 200, body: 'null' });

const json = (value: unknown, status = 200): Answer => ({
  status,
  body: JSON.stringify(value),
  type: 'application/json',
});

const happyAnswer = (req: Seen): Answer => {
  const a = sampleAnswer(req.url);
  return json(a.body, a.status);
};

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
  client = createRoomClient(root);
});

afterAll(async () => {
  await new Promise((resolve) => server.close(resolve));
});

beforeEach(() => {
  seen = [];
});

const CREDENTIALS = [
  ['screen secret', SECRET, '/v1/room', `Device ${SECRET}`],
  ['account credential', ACCOUNT, '/v1/me', `Account ${TOKEN}`],
] as const;

describe('operations', () => {
  beforeEach(() => {
    answer = happyAnswer;
  });

  describe.each(CREDENTIALS)('with a %s', (_kind, credential, family, header) => {
    it.each(CLIENT_OPS)('$name', async ({ run, method, path, sendsCredential, body, result }) => {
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
    await createRoomClient(`${root}/`).me(SECRET);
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
    expect(isApiError(error)).toBe(true);
    expect(error).toMatchObject({ status, code, message, detail: undefined });
  });

  it('hands the refusal to a caller that reads it its own way', async () => {
    answer = () => ({ status: 409, body: '<p>busy</p>', type: 'text/html' });
    const strict = createRoomClient(root, {
      refusal: ({ path, status, text, body }) => {
        expect(body).toBeNull();
        return new Error(`${path}: ${status} ${text}`);
      },
    });
    await expect(strict.join(SECRET, CODE)).rejects.toThrow(
      `/v1/room/meetings/${CODE}/join: 409 <p>busy</p>`,
    );
    const byRecord = createRoomClient(root, { refusal: ({ body }) => parseErrorBody(body) });
    await expect(byRecord.me(SECRET)).rejects.toBeInstanceOf(ValidationError);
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
    ['leave', (a: RoomClient) => a.leave(SECRET, CODE)],
    ['end', (a: RoomClient) => a.end(SECRET, CODE)],
    ['lock', (a: RoomClient) => a.lock(SECRET, CODE, false)],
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
  const failure = new TypeError('Failed to fetch');
  const failing = (o = {}) =>
    createRoomClient('http://corvane.invalid/', { fetch: () => Promise.reject(failure), ...o });

  it('lets the transport failure surface as it is by default', async () => {
    await expect(failing().me(SECRET)).rejects.toBe(failure);
  });

  it('fails with what the caller makes of it, told the path and the full address', async () => {
    const told: unknown[] = [];
    const client = failing({
      noAnswer: (f: unknown, request: unknown) => {
        told.push(f, request);
        return new Error('no answer');
      },
    });
    await expect(client.join(SECRET, CODE)).rejects.toThrow('no answer');
    const path = `/v1/room/meetings/${CODE}/join`;
    expect(told).toEqual([failure, { path, url: `http://corvane.invalid${path}` }]);
  });
});

describe('send', () => {
  beforeEach(() => {
    answer = () => json({ error: { code: 'bad', message: 'No.' } }, 400);
  });

  it('sends a body as it is, with the given headers, and reads nothing', async () => {
    const res = await client.send('/v1/room/heartbeat', {
      method: 'PUT',
      credential: SECRET,
      text: '{"appVersion":',
      headers: { 'x-extra': '1', authorization: 'Device other' },
    });
    expect(res.status).toBe(400);
    const req = seen[0]!;
    expect(req).toMatchObject({ method: 'PUT', url: '/v1/room/heartbeat', body: '{"appVersion":' });
    expect(req.headers).toMatchObject({
      'x-extra': '1',
      authorization: `Device ${SECRET}`,
      'content-type': 'application/json',
    });
  });

  it('keeps a header of the caller when no credential is given', async () => {
    await client.send('/v1/me', { headers: { authorization: 'Bearer x', 'content-type': 'a/b' } });
    expect(seen[0]!.method).toBe('GET');
    expect(seen[0]!.headers.authorization).toBe('Bearer x');
    expect(seen[0]!.headers['content-type']).toBe('a/b');
  });
});

describe('aiFetch', () => {
  let inits: RequestInit[];
  let ai: RoomClient;

  beforeEach(() => {
    inits = [];
    answer = () => json({ error: { code: 'no_ai', message: 'Not here.' } }, 402);
    ai = createRoomClient(root, {
      fetch: (input, init) => {
        inits.push(init ?? {});
        return fetch(input, init);
      },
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
    expect(inits[0]!).not.toHaveProperty('keepalive');
  });

  it('passes keepalive on and uses the screen route family', async () => {
    await ai.aiFetch(SECRET, CODE, '/segments', { body: { seq: 9 }, keepalive: true });
    expect(inits[0]!.keepalive).toBe(true);
    expect(seen[0]!.url).toBe(`/v1/room/meetings/${CODE}/ai/segments`);
    expect(seen[0]!.headers.authorization).toBe(`Device ${SECRET}`);
  });

  it('lets a transport failure surface as it is', async () => {
    const failing = createRoomClient(root, {
      fetch: () => Promise.reject(new TypeError('Failed to fetch')),
      noAnswer: () => new Error('not for the AI routes'),
    });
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
    [ACCOUNT, `Account ${TOKEN}`, TOKEN],
    [SECRET, `Device ${SECRET}`, SECRET],
    [ACCOUNT_PREFIX, 'Account ', ''],
  ])('authorizes %s as %j, carrying %j', (credential, header, token) => {
    expect(authorization(credential)).toBe(header);
    expect(credentialToken(credential)).toBe(token);
  });
});

describe('paths', () => {
  it('names every route the service answers', () => {
    expect([SCREEN_BASE, ACCOUNT_BASE]).toEqual(['/v1/room', '/v1/me']);
    expect(PATHS).toEqual({
      enrol: '/v1/room/enrol',
      roomMe: '/v1/room/me',
      heartbeat: '/v1/room/heartbeat',
      signIn: '/v1/me/sign-in',
      signOut: '/v1/me/sign-out',
      personalMe: '/v1/me',
    });
    expect(meetingsPath(ACCOUNT_BASE)).toBe('/v1/me/meetings');
    expect(meetingPath(SCREEN_BASE, ':code', MEETING.lock)).toBe(
      '/v1/room/meetings/:code/board/lock',
    );
  });

  it.each([
    ['https://rooms.corvane.example/', 'https://rooms.corvane.example'],
    ['https://rooms.corvane.example//', 'https://rooms.corvane.example/'],
    ['http://127.0.0.1:8787', 'http://127.0.0.1:8787'],
  ])('trims the base address %j to %j', (value, trimmed) => {
    expect(trimBase(value)).toBe(trimmed);
  });
});
