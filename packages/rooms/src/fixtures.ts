// Small valid records for tests, on both sides of the room service boundary.
// Each call returns a fresh object, so a test may change it freely.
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
