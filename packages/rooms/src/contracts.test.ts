import { describe, expect, it } from 'vitest';
import {
  ENROL_CODE,
  ENROL_CODE_PROBLEM,
  MEET_CODE,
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
import {
  sampleEnrolResult,
  sampleHeartbeatResult,
  sampleJoinResult,
  sampleMeeting,
  samplePersonalMe,
  sampleRoomMe,
  sampleSignInResult,
  sampleTicketResult,
} from './fixtures.ts';

const ABSENT = Symbol('absent');

/** A deep copy of `value` with the member at `path` replaced, or removed for ABSENT. */
function withMember(value: unknown, path: string, member: unknown): unknown {
  const copy = structuredClone(value) as Record<string, unknown>;
  const keys = path.split('.');
  const last = keys.pop()!;
  let target: Record<string, unknown> = copy;
  for (const key of keys) target = target[key] as Record<string, unknown>;
  if (member === ABSENT) delete target[last];
  else target[last] = member;
  return copy;
}

/** The problems of a refused value; fails the test when the value is accepted. */
function problems(parse: (v: unknown) => unknown, value: unknown) {
  try {
    parse(value);
  } catch (e) {
    expect(e).toBeInstanceOf(ValidationError);
    return (e as ValidationError).problems;
  }
  throw new Error('value was accepted');
}

/** Outcome of a case whose record is accepted; any other outcome is the path reported. */
const OK = true;
type Case = [name: string, path: string, member: unknown, outcome: typeof OK | string];

/**
 * Runs a table of single-member changes against one record.
 */
function recordTable(
  parse: (v: unknown) => unknown,
  sample: () => unknown,
  cases: readonly Case[],
) {
  it.each(cases)('%s', (_name, path, member, outcome) => {
    const value = withMember(sample(), path, member);
    if (outcome === OK) {
      expect(() => parse(value)).not.toThrow();
    } else {
      expect(problems(parse, value).map((p) => p.path)).toContain(outcome);
    }
  });
}

const UPPER_F = 'FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF';

describe('RoomMe', () => {
  it('accepts a valid profile and keeps every field', () => {
    expect(parseRoomMe(sampleRoomMe())).toEqual(sampleRoomMe());
  });

  recordTable(parseRoomMe, sampleRoomMe, [
    ['meeting code with upper-case letters', 'meetings.0.code', 'ABCDEFGHJKMN', 'meetings[0].code'],
    ['meeting code of 11 characters', 'meetings.1.code', 'abcdefghjkm', 'meetings[1].code'],
    ['meeting code with l and o (the service may use them)', 'meetings.0.code', 'lollollollol', OK],
    ['startsAt missing', 'meetings.0.startsAt', ABSENT, 'meetings[0].startsAt'],
    ['startsAt null', 'meetings.0.startsAt', null, OK],
    ['startsAt a number', 'meetings.0.startsAt', 1700000000, 'meetings[0].startsAt'],
    ['unknown meeting state', 'meetings.0.state', 'ended', 'meetings[0].state'],
    ['meeting state in upper case', 'meetings.0.state', 'LIVE', 'meetings[0].state'],
    ['minutes used of 12.5', 'limits.minutesUsed', 12.5, 'limits.minutesUsed'],
    ['minutes used as text', 'limits.minutesUsed', '12', 'limits.minutesUsed'],
    ['largest whole number', 'limits.screens', 2 ** 53 - 1, OK],
    ['negative whole number', 'limits.screensUsed', -(2 ** 53 - 1), OK],
    ['whole number beyond 2^53 - 1', 'limits.screens', 2 ** 53, 'limits.screens'],
    ['video flag as text', 'services.video', 'true', 'services.video'],
    ['board flag as number', 'services.board', 1, 'services.board'],
    ['empty room address', 'room.address', '', OK],
    ['room name missing', 'room.name', ABSENT, 'room.name'],
    ['room name null', 'room.name', null, 'room.name'],
    ['device id not a UUID', 'device.id', 'device-1', 'device.id'],
    ['meetings not a list', 'meetings', { 0: sampleMeeting() }, 'meetings'],
    ['no meetings', 'meetings', [], OK],
    ['company missing', 'company', ABSENT, 'company'],
    ['company a list', 'company', ['Northwind'], 'company'],
  ]);

  it('reads 12.0 in the JSON text as 12', () => {
    const text = JSON.stringify(sampleRoomMe()).replace('"minutesUsed":300', '"minutesUsed":12.0');
    expect(text).toContain('12.0');
    expect(parseRoomMe(JSON.parse(text)).limits.minutesUsed).toBe(12);
  });

  it('drops members it does not list, at every depth', () => {
    const value = sampleRoomMe() as unknown as Record<string, Record<string, unknown>>;
    value.extra = { nested: true };
    value.room!.floor = 2;
    (value.meetings as unknown as Record<string, unknown>[])[0]!.host = 'someone';
    expect(parseRoomMe(value)).toEqual(sampleRoomMe());
  });

  it('drops a "__proto__" member without taking it as the prototype', () => {
    const text = JSON.stringify(sampleRoomMe()).replace(
      '{"device"',
      '{"__proto__":{"polluted":true},"constructor":1,"device"',
    );
    const parsed = parseRoomMe(JSON.parse(text));
    expect(parsed).toEqual(sampleRoomMe());
    expect(Object.getPrototypeOf(parsed)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('refuses the whole profile for one bad meeting among good ones', () => {
    const value = sampleRoomMe();
    value.meetings.push(sampleMeeting({ code: 'ABCDEFGHJKMN' }));
    expect(problems(parseRoomMe, value)).toEqual([
      { path: 'meetings[2].code', message: expect.stringContaining('meeting code') },
    ]);
  });

  it('lists every broken field with its path and what was expected', () => {
    const value = withMember(
      withMember(withMember(sampleRoomMe(), 'limits.minutesUsed', 1.5), 'room', ABSENT),
      'services.video',
      'yes',
    );
    let error: unknown;
    try {
      parseRoomMe(value);
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(ValidationError);
    const v = error as ValidationError;
    expect(v.record).toBe('RoomMe');
    expect(v.problems).toEqual([
      { path: 'room', message: 'missing, expected an object' },
      { path: 'limits.minutesUsed', message: 'expected a whole number' },
      { path: 'services.video', message: 'expected true or false' },
    ]);
    expect(v.message).toBe(
      'Invalid RoomMe: room: missing, expected an object; limits.minutesUsed: expected a whole number; services.video: expected true or false',
    );
  });

  it.each([null, 'profile', 42, [], true])('refuses %j as a whole', (value) => {
    expect(problems(parseRoomMe, value)).toEqual([{ path: '', message: expect.any(String) }]);
  });
});

describe('PersonalMe', () => {
  it('accepts a valid profile', () => {
    expect(parsePersonalMe(samplePersonalMe())).toEqual(samplePersonalMe());
  });

  recordTable(parsePersonalMe, samplePersonalMe, [
    ['meeting code with upper-case letters', 'meetings.0.code', 'ABCDEFGHJKMN', 'meetings[0].code'],
    ['ai flag as text', 'ai', 'true', 'ai'],
    ['call minutes 1.5', 'limits.callMinutes', 1.5, 'limits.callMinutes'],
    ['minutes cap missing', 'limits.minutesCap', ABSENT, 'limits.minutesCap'],
    ['plan null', 'plan', null, 'plan'],
    ['unknown plan name', 'plan', 'enterprise', OK],
    ['user email missing', 'user.email', ABSENT, 'user.email'],
    ['workspace name a number', 'workspace.name', 7, 'workspace.name'],
  ]);
});

describe('JoinResult', () => {
  it('accepts a valid result', () => {
    expect(parseJoinResult(sampleJoinResult())).toEqual(sampleJoinResult());
  });

  recordTable(parseJoinResult, sampleJoinResult, [
    ['joinUrl as a bare path', 'joinUrl', '/meet/abcdefghjkmn', 'joinUrl'],
    ['joinUrl not a URL', 'joinUrl', 'join here', 'joinUrl'],
    ['joinUrl empty', 'joinUrl', '', 'joinUrl'],
    ['all-zero document UUID', 'board.document', '00000000-0000-0000-0000-000000000000', OK],
    [
      'all-f document UUID, lower case',
      'board.document',
      'ffffffff-ffff-ffff-ffff-ffffffffffff',
      OK,
    ],
    ['all-f document UUID, upper case', 'board.document', UPPER_F, 'board.document'],
    ['upper-case v4 UUID', 'board.document', '3F2B8C1E-5D4A-4E6F-9A7B-0C1D2E3F4A5B', OK],
    [
      'UUID with version digit 0',
      'board.document',
      '3f2b8c1e-5d4a-0e6f-9a7b-0c1d2e3f4a5b',
      'board.document',
    ],
    [
      'UUID with version digit 9',
      'board.document',
      '3f2b8c1e-5d4a-9e6f-9a7b-0c1d2e3f4a5b',
      'board.document',
    ],
    [
      'UUID with variant digit c',
      'board.document',
      '3f2b8c1e-5d4a-4e6f-ca7b-0c1d2e3f4a5b',
      'board.document',
    ],
    [
      'UUID without hyphens',
      'board.document',
      '3f2b8c1e5d4a4e6f9a7b0c1d2e3f4a5b',
      'board.document',
    ],
    [
      'UUID in braces',
      'board.document',
      '{3f2b8c1e-5d4a-4e6f-9a7b-0c1d2e3f4a5b}',
      'board.document',
    ],
    ['unknown role', 'role', 'admin', 'role'],
    ['role in upper case', 'role', 'Host', 'role'],
    ['locked as text', 'board.locked', 'false', 'board.locked'],
    ['locked null', 'board.locked', null, 'board.locked'],
    ['video token missing', 'video.token', ABSENT, 'video.token'],
    ['code not checked against the pattern', 'code', 'Any-Code', OK],
  ]);

  it.each([
    ['  https://corvane.example/meet/abcdefghjkmn \n', 'https://corvane.example/meet/abcdefghjkmn'],
    [
      'https://corvane.example/me\tet/abc\r\ndefghjkmn',
      'https://corvane.example/meet/abcdefghjkmn',
    ],
    ['http://127.0.0.1:8787/meet/abcdefghjkmn?x=1', 'http://127.0.0.1:8787/meet/abcdefghjkmn?x=1'],
  ])('keeps joinUrl %j as %j', (joinUrl, kept) => {
    expect(parseJoinResult({ ...sampleJoinResult(), joinUrl }).joinUrl).toBe(kept);
  });
});

describe('small answers', () => {
  recordTable(parseHeartbeatResult, sampleHeartbeatResult, [
    ['heartbeat acknowledged, no version', 'ok', true, OK],
    ['heartbeat with revoked true', 'revoked', true, 'revoked'],
    ['heartbeat with ok false', 'ok', false, 'ok'],
    ['heartbeat ok as 1', 'ok', 1, 'ok'],
    ['heartbeat revoked missing', 'revoked', ABSENT, 'revoked'],
    ['heartbeat naming a version', 'latestVersion', '0.4.0', OK],
    ['heartbeat latestVersion missing', 'latestVersion', ABSENT, 'latestVersion'],
  ]);

  recordTable(parseEnrolResult, sampleEnrolResult, [
    ['secret of 40 characters', 'secret', 'a'.repeat(40), OK],
    ['secret of 39 characters', 'secret', 'a'.repeat(39), 'secret'],
    ['device id upper-case all-f', 'deviceId', UPPER_F, 'deviceId'],
  ]);

  recordTable(parseSignInResult, sampleSignInResult, [
    ['token of 20 characters', 'token', 't'.repeat(20), OK],
    ['token of 19 characters', 'token', 't'.repeat(19), 'token'],
    ['expiresAt missing', 'expiresAt', ABSENT, 'expiresAt'],
  ]);

  recordTable(parseTicketResult, sampleTicketResult, [
    ['ticket missing', 'ticket', ABSENT, 'ticket'],
    ['locked null', 'locked', null, 'locked'],
  ]);

  it('counts lengths in UTF-16 code units', () => {
    // 20 emoji are 40 code units but only 20 code points.
    expect(
      parseEnrolResult({ ...sampleEnrolResult(), secret: '😀'.repeat(20) }).secret,
    ).toHaveLength(40);
    expect(
      problems(parseSignInResult, { ...sampleSignInResult(), token: '😀'.repeat(9) + 'x' }),
    ).toHaveLength(1);
  });

  it('reads the error body', () => {
    expect(parseErrorBody({ error: { code: 'forbidden', message: 'No.', extra: 1 } })).toEqual({
      error: { code: 'forbidden', message: 'No.' },
    });
    expect(problems(parseErrorBody, { error: { code: 'x' } }).map((p) => p.path)).toEqual([
      'error.message',
    ]);
  });
});

describe('request bodies', () => {
  const enrol = {
    code: 'ABCD-2345',
    installId: 'A'.repeat(32),
    platform: 'linux',
    appVersion: '0.3.0',
  };

  recordTable(parseEnrolBody, () => enrol, [
    ['install id of 16 characters', 'installId', 'a-b_c'.repeat(3) + 'x', OK],
    ['install id of 64 characters', 'installId', 'x'.repeat(64), OK],
    ['install id of 15 characters', 'installId', 'x'.repeat(15), 'installId'],
    ['install id of 65 characters', 'installId', 'x'.repeat(65), 'installId'],
    ['install id with "="', 'installId', 'x'.repeat(31) + '=', 'installId'],
    ['platform macos', 'platform', 'macos', 'platform'],
    ['platform in upper case', 'platform', 'Windows', 'platform'],
    ['blank app version', 'appVersion', '   ', 'appVersion'],
    ['app version of 32 characters', 'appVersion', '1'.repeat(32), OK],
    ['app version of 33 characters', 'appVersion', '1'.repeat(33), 'appVersion'],
  ]);

  it.each([
    ['ABCD-2345', 'ABCD-2345'],
    ['  abcd2345\n', 'abcd2345'],
  ])('keeps enrol code %j as %j', (code, kept) => {
    expect(parseEnrolBody({ ...enrol, code }).code).toBe(kept);
  });

  it.each(['ABCD 2345', 'ABCI-2345', 'AB1D-2345', '', 12345678, null])(
    'refuses enrol code %j with the screen-code sentence',
    (code) => {
      expect(problems(parseEnrolBody, { ...enrol, code })).toEqual([
        { path: 'code', message: ENROL_CODE_PROBLEM },
      ]);
    },
  );

  it.each([
    [{}, { title: '' }],
    [{ title: '  Board review  ' }, { title: 'Board review' }],
    [{ title: ' ' + 'x'.repeat(120) + ' ' }, { title: 'x'.repeat(120) }],
    [{ title: '😀'.repeat(60) }, { title: '😀'.repeat(60) }],
  ])('StartBody %j reads as %j', (body, record) => {
    expect(parseStartBody(body)).toEqual(record);
  });

  it.each([{ title: 'x'.repeat(121) }, { title: '😀'.repeat(60) + 'x' }, { title: null }])(
    'StartBody %j is refused',
    (body) => {
      expect(problems(parseStartBody, body).map((p) => p.path)).toEqual(['title']);
    },
  );

  it.each([
    [{ appVersion: ' 0.3.0 ' }, { appVersion: '0.3.0', inCall: false }],
    [
      { appVersion: '0.3.0', inCall: true },
      { appVersion: '0.3.0', inCall: true },
    ],
  ])('HeartbeatBody %j reads as %j', (body, record) => {
    expect(parseHeartbeatBody(body)).toEqual(record);
  });

  it.each([
    [{ appVersion: '0.3.0', inCall: 'true' }, 'inCall'],
    [{ appVersion: '0.3.0', inCall: null }, 'inCall'],
    [{ inCall: false }, 'appVersion'],
  ])('HeartbeatBody %j is refused at %s', (body, path) => {
    expect(problems(parseHeartbeatBody, body).map((p) => p.path)).toEqual([path]);
  });

  it.each([
    [{ locked: true }, 'ok'],
    [{ locked: 'true' }, 'locked'],
    [{}, 'locked'],
  ])('LockBody %j: %s', (body, outcome) => {
    if (outcome === 'ok') expect(parseLockBody(body)).toEqual(body);
    else expect(problems(parseLockBody, body).map((p) => p.path)).toEqual([outcome]);
  });

  const signIn = {
    email: 'ada@example.com',
    password: 'secret',
    platform: 'windows',
    appVersion: '0.3.0',
  };

  recordTable(parseSignInBody, () => signIn, [
    ['email of 3 characters', 'email', 'a@b', OK],
    ['email of 2 characters after trimming', 'email', '  ab  ', 'email'],
    ['email of 255 characters', 'email', 'a'.repeat(255), 'email'],
    ['empty password', 'password', '', 'password'],
    ['password of 200 characters', 'password', 'p'.repeat(200), OK],
    ['password of 201 characters', 'password', 'p'.repeat(201), 'password'],
    ['platform missing', 'platform', ABSENT, 'platform'],
  ]);

  it('trims the e-mail address but never the password', () => {
    expect(parseSignInBody({ ...signIn, email: ' ada@example.com ', password: ' pw ' })).toEqual({
      ...signIn,
      password: ' pw ',
    });
  });
});

describe('encoders', () => {
  it.each([
    [
      encodeEnrolBody({
        appVersion: '1',
        platform: 'linux',
        installId: 'i',
        code: 'c',
        extra: 1,
      } as never),
      ['code', 'installId', 'platform', 'appVersion'],
    ],
    [encodeStartBody(), ['title']],
    [encodeLockBody({ locked: false }), ['locked']],
    [encodeHeartbeatBody({ inCall: true, appVersion: '1' }), ['appVersion', 'inCall']],
    [
      encodeSignInBody({ appVersion: '1', platform: 'linux', password: 'p', email: 'e' }),
      ['email', 'password', 'platform', 'appVersion'],
    ],
  ])('writes %j with its members in order', (encoded, order) => {
    expect(Object.keys(encoded)).toEqual(order);
  });

  it('writes members that may be absent with the value they stand for', () => {
    expect(encodeStartBody({})).toEqual({ title: '' });
    expect(encodeHeartbeatBody({ appVersion: '0.3.0' })).toEqual({
      appVersion: '0.3.0',
      inCall: false,
    });
  });
});

describe('code patterns', () => {
  it.each([
    ['ABCD-2345', true],
    ['ABCD2345', true],
    ['abcd-2345', true],
    ['ABCD 2345', false],
    ['ABCI-2345', false],
    ['ABCO-2345', false],
    ['abci-2345', false],
    ['AB1D-2345', false],
    ['AB0D-2345', false],
    ['ABCD--2345', false],
    ['ABCD-23456', false],
    [' ABCD-2345', false],
  ])('ENROL_CODE on %j is %s', (code, ok) => {
    expect(ENROL_CODE.test(code)).toBe(ok);
  });

  it.each([
    ['abcdefghjkmn', true],
    ['lollollollol', true],
    ['abcdefghjkm', false],
    ['abcdefghjkm0', false],
    ['abcdefghjkm1', false],
    ['abcdefghjkmnp', false],
    ['ABCDEFGHJKMN', false],
    ['abcdef-hjkmn', false],
  ])('MEET_CODE on %j is %s', (code, ok) => {
    expect(MEET_CODE.test(code)).toBe(ok);
  });
});
