// Small valid records for tests, on both sides of the room service boundary,
// and the client's operations as a table. Each call returns a fresh object,
// so a test may change it freely.
import type { RoomClient } from './client.ts';
import type {
  EnrolResult,
  HeartbeatResult,
  JoinResult,
  PersonalMe,
  RoomMe,
  RoomMeeting,
  SignInResult,
  TicketResult,
} from './contracts.ts';

export const SAMPLE_UUID = '3f2b8c1e-5d4a-4e6f-9a7b-0c1d2e3f4a5b';

export function sampleMeeting(overrides: Partial<RoomMeeting> = {}): RoomMeeting {
  return {
    code: 'abcdefghjkmn',
    title: 'Weekly planning',
    startsAt: '2026-12-16T09:30:00Z',
    state: 'scheduled',
    ...overrides,
  };
}

export function sampleRoomMe(): RoomMe {
  return {
    device: { id: SAMPLE_UUID },
    room: {
      id: '00000000-0000-0000-0000-000000000000',
      name: 'Harbour Room',
      address: '2nd floor',
      timezone: 'Europe/Istanbul',
      locale: 'en',
    },
    company: { name: 'Northwind Ltd' },
    limits: { screens: 5, screensUsed: 2, minutesPerScreen: 1200, minutesUsed: 300 },
    meetings: [
      sampleMeeting(),
      sampleMeeting({ code: 'pqrstuvwxyz2', startsAt: null, state: 'live' }),
    ],
    services: { video: true, board: true },
  };
}

export function samplePersonalMe(): PersonalMe {
  return {
    user: { name: 'Ada Demir', email: 'ada@example.com', locale: 'tr' },
    workspace: { name: 'Demir Studio' },
    plan: 'pro',
    ai: true,
    limits: { minutesUsed: 40, minutesCap: 600, callMinutes: 60 },
    meetings: [sampleMeeting()],
    services: { video: true, board: false },
  };
}

export function sampleJoinResult(): JoinResult {
  return {
    code: 'abcdefghjkmn',
    title: 'Weekly planning',
    role: 'host',
    endsAt: '2026-12-16T10:30:00Z',
    video: { url: 'ws://127.0.0.1:7880', token: 'video-token' },
    participantToken: 'author1.rest-of-token',
    board: { url: 'ws://127.0.0.1:8788', document: SAMPLE_UUID, ticket: 'ticket-1', locked: false },
    joinUrl: 'https://corvane.example/meet/abcdefghjkmn',
  };
}

export function sampleTicketResult(): TicketResult {
  return { ticket: 'ticket-2', locked: true };
}

export function sampleHeartbeatResult(): HeartbeatResult {
  return { ok: true, revoked: false, latestVersion: null };
}

export function sampleEnrolResult(): EnrolResult {
  return { deviceId: SAMPLE_UUID, secret: 'S'.repeat(40) };
}

export function sampleSignInResult(): SignInResult {
  return { token: 't'.repeat(40), expiresAt: '2027-01-16T00:00:00Z' };
}

// ---------------------------------------------------------------------------
// The client's operations

export const SAMPLE_SECRET = 'S'.repeat(40);
export const SAMPLE_TOKEN = 'T'.repeat(40);
export const SAMPLE_ACCOUNT = `acct:${SAMPLE_TOKEN}`;
export const SAMPLE_CODE = 'abcdefghjkmn';

/** One operation of the client: how to run it and the request it must send. */
export interface ClientOp {
  name: string;
  run: (client: RoomClient, credential: string) => Promise<unknown>;
  method: 'GET' | 'POST';
  /** The path for a route family; fixed paths ignore it. */
  path: (base: string) => string;
  sendsCredential: boolean;
  /** The body exactly as sent; undefined for none. */
  body: string | undefined;
  /** What the operation gives for the answer of `sampleAnswer`. */
  result: unknown;
}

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

const op = (
  name: string,
  run: ClientOp['run'],
  method: ClientOp['method'],
  path: ClientOp['path'],
  sendsCredential: boolean,
  body: string | undefined,
  result: unknown,
): ClientOp => ({ name, run, method, path, sendsCredential, body, result });

const C = SAMPLE_CODE;

export const CLIENT_OPS: readonly ClientOp[] = [
  op(
    'enrol',
    (a) => a.enrol(enrolBody),
    'POST',
    () => '/v1/room/enrol',
    false,
    '{"code":"ABCD-2345","installId":"iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii","platform":"linux","appVersion":"0.3.0"}',
    sampleEnrolResult(),
  ),
  op(
    'me',
    (a, c) => a.me(c),
    'GET',
    () => '/v1/room/me',
    true,
    undefined,
    sampleRoomMe(),
  ),
  op(
    'heartbeat',
    (a, c) => a.heartbeat(c, '0.3.0', true),
    'POST',
    () => '/v1/room/heartbeat',
    true,
    '{"appVersion":"0.3.0","inCall":true}',
    sampleHeartbeatResult(),
  ),
  op(
    'start',
    (a, c) => a.start(c),
    'POST',
    (b) => `${b}/meetings`,
    true,
    '{"title":""}',
    'pqrstuvwxyz2',
  ),
  op(
    'join',
    (a, c) => a.join(c, C),
    'POST',
    (b) => `${b}/meetings/${C}/join`,
    true,
    '{}',
    sampleJoinResult(),
  ),
  op(
    'ticket',
    (a, c) => a.ticket(c, C),
    'POST',
    (b) => `${b}/meetings/${C}/board-ticket`,
    true,
    '{}',
    sampleTicketResult(),
  ),
  op(
    'lock',
    (a, c) => a.lock(c, C, true),
    'POST',
    (b) => `${b}/meetings/${C}/board/lock`,
    true,
    '{"locked":true}',
    { locked: true, by: 'host' },
  ),
  op(
    'leave',
    (a, c) => a.leave(c, C),
    'POST',
    (b) => `${b}/meetings/${C}/leave`,
    true,
    '{}',
    { left: true },
  ),
  op(
    'end',
    (a, c) => a.end(c, C),
    'POST',
    (b) => `${b}/meetings/${C}/end`,
    true,
    '{}',
    {
      ended: true,
    },
  ),
  op(
    'signIn',
    (a) => a.signIn(signInBody),
    'POST',
    () => '/v1/me/sign-in',
    false,
    '{"email":"ada@example.com","password":"pw","platform":"windows","appVersion":"0.3.0"}',
    `acct:${sampleSignInResult().token}`,
  ),
  op(
    'signOut',
    (a, c) => a.signOut(c),
    'POST',
    () => '/v1/me/sign-out',
    true,
    '{}',
    {
      signedOut: true,
    },
  ),
  op(
    'personalMe',
    (a, c) => a.personalMe(c),
    'GET',
    () => '/v1/me',
    true,
    undefined,
    samplePersonalMe(),
  ),
];

/** What each route answers when all goes well, as status and JSON body. */
export function sampleAnswer(path: string): { status: number; body: unknown } {
  const ok = (body: unknown) => ({ status: 200, body });
  if (path === '/v1/room/enrol') return ok({ ...sampleEnrolResult(), extra: 1 });
  if (path === '/v1/room/me') return ok(sampleRoomMe());
  if (path === '/v1/me') return ok(samplePersonalMe());
  if (path === '/v1/room/heartbeat') return ok(sampleHeartbeatResult());
  if (path === '/v1/me/sign-in') return ok(sampleSignInResult());
  if (path === '/v1/me/sign-out') return ok({ signedOut: true });
  if (path.endsWith('/meetings')) return ok({ code: 'pqrstuvwxyz2', anything: [1, 2] });
  if (path.endsWith('/join')) return ok(sampleJoinResult());
  if (path.endsWith('/board-ticket')) return ok(sampleTicketResult());
  if (path.endsWith('/board/lock')) return ok({ locked: true, by: 'host' });
  if (path.endsWith('/leave')) return ok({ left: true });
  if (path.endsWith('/end')) return ok({ ended: true });
  return { status: 404, body: { error: { code: 'not_found', message: 'No such route.' } } };
}
