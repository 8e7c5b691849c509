import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  ValidationError,
  encodeEnrolBody,
  encodeHeartbeatBody,
  encodeLockBody,
  encodeSignInBody,
  encodeStartBody,
  parseEnrolBody,
  parseEnrolResult,
  parseErrorBody,
  parseHeartbeatBody,
  parseHeartbeatResult,
  parseJoinResult,
  parseLockBody,
  parsePersonalMe,
  parseRoomMe,
  parseSignInBody,
  parseSignInResult,
  parseStartBody,
  parseTicketResult,
} from './contracts.ts';
import { sampleJoinResult, samplePersonalMe, sampleRoomMe } from './fixtures.ts';

const RUNS = { numRuns: 150 };

const chars = (alphabet: string, minLength: number, maxLength: number) =>
  fc.string({ unit: fc.constantFrom(...alphabet), minLength, maxLength });

const HEX = '0123456789abcdefABCDEF';
const hex = (n: number) => chars(HEX, n, n);
const uuid = fc.oneof(
  fc
    .tuple(hex(8), hex(4), chars('12345678', 1, 1), hex(3), chars('89abAB', 1, 1), hex(3), hex(12))
    .map(([a, b, v, c, w, d, e]) => `${a}-${b}-${v}${c}-${w}${d}-${e}`),
  fc.constantFrom('00000000-0000-0000-0000-000000000000', 'ffffffff-ffff-ffff-ffff-ffffffffffff'),
);
const meetCode = chars('abcdefghijklmnopqrstuvwxyz23456789', 12, 12);
const text = fc.string({ unit: 'grapheme-composite', maxLength: 30 });
const whole = fc.integer({ min: -(2 ** 53 - 1), max: 2 ** 53 - 1 });
/** Text that is already trimmed and whose length in UTF-16 units lies in [min, max]. */
const trimmed = (min: number, max: number) =>
  fc
    .string({ unit: 'grapheme', minLength: min, maxLength: max })
    .map((s) => s.trim())
    .filter((s) => s.length >= min && s.length <= max);
const ascii = (alphabet: string, min: number, max: number) => chars(alphabet, min, max);
const ID_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
const platform = fc.constantFrom('windows' as const, 'linux' as const);

const meeting = fc.record({
  code: meetCode,
  title: text,
  startsAt: fc.option(text, { nil: null }),
  state: fc.constantFrom('scheduled' as const, 'live' as const),
});
const meetings = fc.array(meeting, { maxLength: 4 });
const services = fc.record({ video: fc.boolean(), board: fc.boolean() });

const roomMe = fc.record({
  device: fc.record({ id: uuid }),
  room: fc.record({ id: uuid, name: text, address: text, timezone: text, locale: text }),
  company: fc.record({ name: text }),
  limits: fc.record({
    screens: whole,
    screensUsed: whole,
    minutesPerScreen: whole,
    minutesUsed: whole,
  }),
  meetings,
  services,
});

const personalMe = fc.record({
  user: fc.record({ name: text, email: text, locale: text }),
  workspace: fc.record({ name: text }),
  plan: text,
  ai: fc.boolean(),
  limits: fc.record({ minutesUsed: whole, minutesCap: whole, callMinutes: whole }),
  meetings,
  services,
});

const joinResult = fc.record({
  code: text,
  title: text,
  role: fc.constantFrom('host' as const, 'guest' as const),
  endsAt: text,
  video: fc.record({ url: text, token: text }),
  participantToken: text,
  board: fc.record({ url: text, document: uuid, ticket: text, locked: fc.boolean() }),
  joinUrl: fc.webUrl({ withQueryParameters: true, withFragments: true }),
});

const answers: [string, fc.Arbitrary<unknown>, (v: unknown) => unknown][] = [
  ['RoomMe', roomMe, parseRoomMe],
  ['PersonalMe', personalMe, parsePersonalMe],
  ['JoinResult', joinResult, parseJoinResult],
  ['TicketResult', fc.record({ ticket: text, locked: fc.boolean() }), parseTicketResult],
  [
    'HeartbeatResult',
    fc.record({
      ok: fc.constant(true),
      revoked: fc.constant(false),
      latestVersion: fc.option(text, { nil: null }),
    }),
    parseHeartbeatResult,
  ],
  [
    'EnrolResult',
    fc.record({ deviceId: uuid, secret: fc.string({ minLength: 40, maxLength: 80 }) }),
    parseEnrolResult,
  ],
  [
    'SignInResult',
    fc.record({ token: fc.string({ minLength: 20, maxLength: 60 }), expiresAt: text }),
    parseSignInResult,
  ],
  ['ErrorBody', fc.record({ error: fc.record({ code: text, message: text }) }), parseErrorBody],
];

const overJson = (value: unknown): unknown => JSON.parse(JSON.stringify(value));

describe('answers survive encoding and parsing unchanged', () => {
  it.each(answers)('%s', (_name, arbitrary, parse) => {
    fc.assert(
      fc.property(arbitrary, (record) => {
        expect(parse(overJson(record))).toEqual(record);
      }),
      RUNS,
    );
  });
});

const requests: [string, fc.Arbitrary<unknown>, (v: unknown) => unknown][] = [
  [
    'EnrolBody',
    fc
      .record({
        code: fc
          .tuple(
            chars('ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz23456789', 4, 4),
            fc.constantFrom('', '-'),
            chars('ABCDEFGHJKLMNPQRSTUVWXYZ23456789', 4, 4),
          )
          .map((parts) => parts.join('')),
        installId: ascii(ID_CHARS, 16, 64),
        platform,
        appVersion: trimmed(1, 32),
      })
      .map((b) => [b, encodeEnrolBody(b)]),
    parseEnrolBody,
  ],
  [
    'StartBody',
    fc.record({ title: trimmed(0, 120) }).map((b) => [b, encodeStartBody(b)]),
    parseStartBody,
  ],
  [
    'LockBody',
    fc.record({ locked: fc.boolean() }).map((b) => [b, encodeLockBody(b)]),
    parseLockBody,
  ],
  [
    'HeartbeatBody',
    fc
      .record({ appVersion: trimmed(1, 32), inCall: fc.boolean() })
      .map((b) => [b, encodeHeartbeatBody(b)]),
    parseHeartbeatBody,
  ],
  [
    'SignInBody',
    fc
      .record({
        email: trimmed(3, 254),
        password: fc.string({ minLength: 1, maxLength: 100 }),
        platform,
        appVersion: trimmed(1, 32),
      })
      .map((b) => [b, encodeSignInBody(b)]),
    parseSignInBody,
  ],
];

describe('request bodies survive encoding and parsing unchanged', () => {
  it.each(requests)('%s', (_name, arbitrary, parse) => {
    fc.assert(
      fc.property(arbitrary, (pair) => {
        const [body, encoded] = pair as [unknown, unknown];
        expect(parse(overJson(encoded))).toEqual(body);
      }),
      RUNS,
    );
  });
});

/** Puts `replacement` somewhere inside `value`: at the root, or at one member or element. */
function plant(value: unknown, pick: number, replacement: unknown): unknown {
  if (typeof value !== 'object' || value === null || pick % 4 === 0) return replacement;
  const copy = (Array.isArray(value) ? [...value] : { ...value }) as Record<string, unknown>;
  const keys = Object.keys(copy);
  if (keys.length === 0) return replacement;
  const key = keys[pick % keys.length]!;
  copy[key] = plant(copy[key], Math.floor(pick / 4), replacement);
  return copy;
}

const everyParse = [...answers, ...requests].map(([name, , parse]) => [name, parse] as const);

describe('parsing arbitrary JSON fails only with a validation failure', () => {
  it.each(everyParse)('%s on any JSON value', (_name, parse) => {
    fc.assert(
      fc.property(fc.jsonValue(), (value) => {
        try {
          parse(value);
        } catch (e) {
          expect(e).toBeInstanceOf(ValidationError);
          expect((e as ValidationError).problems.length).toBeGreaterThan(0);
        }
      }),
      RUNS,
    );
  });

  it.each([
    ['RoomMe', sampleRoomMe, parseRoomMe],
    ['PersonalMe', samplePersonalMe, parsePersonalMe],
    ['JoinResult', sampleJoinResult, parseJoinResult],
  ] as const)('%s with one member replaced by any JSON value', (_name, sample, parse) => {
    fc.assert(
      fc.property(fc.nat(), fc.jsonValue(), (pick, replacement) => {
        try {
          parse(overJson(plant(sample(), pick, replacement)));
        } catch (e) {
          expect(e).toBeInstanceOf(ValidationError);
        }
      }),
      RUNS,
    );
  });
});
