import { ValidationError } from '@corvane/rooms';
import { CLIENT_OPS, SAMPLE_SECRET as SECRET, sampleRoomMe } from '@corvane/rooms/fixtures';
import fc from 'fast-check';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  API_BASE,
  APP_VERSION,
  ApiError,
  api,
  createApi,
  parseMeetingCode,
  platformOf,
  versionOr,
} from './api.ts';

// The requests themselves are the shared client's and are tested with it;
// here is what the app adds: this build's address, and how a request that
// got no answer fails.

describe('answers', () => {
  const answering = (status: number, body: unknown) =>
    createApi('http://rooms.test/', async (input) => {
      expect(input).toBe('http://rooms.test/v1/room/me');
      return new Response(JSON.stringify(body), { status });
    });

  it('come back as the shared client reads them', async () => {
    await expect(answering(200, sampleRoomMe()).me(SECRET)).resolves.toEqual(sampleRoomMe());
    await expect(answering(200, { room: 1 }).me(SECRET)).rejects.toBeInstanceOf(ValidationError);
    const refused = await answering(403, { error: { code: 'forbidden', message: 'No.' } })
      .me(SECRET)
      .catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(ApiError);
    expect(refused).toMatchObject({ status: 403, code: 'forbidden', message: 'No.' });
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

  it.each(CLIENT_OPS)('$name fails as offline', async ({ run, path }) => {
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

  it('leaves a failure of the AI routes as the transport gave it', async () => {
    const failing = createApi(deadRoot);
    await expect(failing.aiFetch(SECRET, 'abcdefghjkmn', '/state')).rejects.toThrow(TypeError);
    expect(consoleError).not.toHaveBeenCalled();
  });
});

describe('build settings', () => {
  it('takes the base address and version of this build', () => {
    expect(API_BASE).toBe('http://127.0.0.1:8787');
    expect(APP_VERSION).toBe('0.3.0');
    expect(api.baseUrl).toBe(API_BASE);
    expect(api.aiFetch).toBeTypeOf('function');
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
