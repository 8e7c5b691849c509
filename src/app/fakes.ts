// Fakes of the room service client and the device layer for flow tests: every
// operation is a spy; the device keeps its credential in memory.
import {
  sampleHeartbeatResult,
  sampleJoinResult,
  samplePersonalMe,
  sampleRoomMe,
} from '@corvane/rooms/fixtures';
import { afterEach, beforeEach, vi } from 'vitest';
import { ApiError } from '../lib/api.ts';
import type { Device, RoomApi, Services } from './services.ts';

/** The screen secret that the fake enrolment issues, and the credential that the fake sign-in gives. */
export const SCREEN = 'S'.repeat(40);
export const ACCOUNT = `acct:${'t'.repeat(40)}`;

export interface FakeDevice extends Device {
  stored: string | null;
}

export function fakeServices(stored: string | null = null) {
  const device = {
    stored,
    getSecret: vi.fn(async () => device.stored),
    setSecret: vi.fn(async (value: string) => {
      device.stored = value;
    }),
    clearSecret: vi.fn(async () => {
      device.stored = null;
    }),
    installId: vi.fn(async () => 'install-0123456789abcdef'),
    openCorvane: vi.fn(async (_path: string) => {}),
    setFullscreen: vi.fn(async (_on: boolean) => {}),
  };
  const api = {
    me: vi.fn(async (_c: string) => sampleRoomMe()),
    personalMe: vi.fn<RoomApi['personalMe']>(async () => {
      throw new ApiError(401, 'unauthorized', 'Sign in again.');
    }),
    heartbeat: vi.fn(async (_c: string, _v: string, _inCall: boolean) => sampleHeartbeatResult()),
    start: vi.fn(async (_c: string, _title?: string) => 'abcdefghjkmn'),
    join: vi.fn(async (_c: string, _code: string) => sampleJoinResult()),
    leave: vi.fn(async (_c: string, _code: string): Promise<unknown> => ({})),
    signOut: vi.fn(async (_c: string): Promise<unknown> => ({})),
    signIn: vi.fn<RoomApi['signIn']>(async () => ACCOUNT),
    enrol: vi.fn<RoomApi['enrol']>(async () => ({ deviceId: 'x', secret: SCREEN })),
  };
  const services: Services = { api, device };
  return { services, api, device };
}

/** A promise settled from outside, for answers that arrive when a test says so. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

export const offline = () =>
  new ApiError(
    0,
    'offline',
    'No connection to Corvane. Check the network and try again.',
    'TypeError: Failed to fetch \u2014 http://127.0.0.1:8787/v1/room/me',
  );
export const unauthorized = () => new ApiError(401, 'unauthorized', 'Unknown credential.');

/** Every case of the calling file on fake timers from the same morning, its spies undone after. */
export function onFakeClock(): void {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-12-16T08:00:00Z'));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}

/** A person whose profile asks for English texts. */
export function person() {
  const p = samplePersonalMe();
  p.user.locale = 'en';
  return p;
}

/** The sample room with some changes made to it. */
export function roomWith(changes: (m: ReturnType<typeof sampleRoomMe>) => void) {
  const m = sampleRoomMe();
  changes(m);
  return m;
}
