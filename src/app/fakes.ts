// Fakes of the room service client and the device layer for flow tests: every
// operation is a spy; the device keeps its credential in memory.
import { sampleHeartbeatResult, sampleJoinResult, sampleRoomMe } from '@corvane/rooms/fixtures';
import { vi } from 'vitest';
import { ApiError } from '../lib/api.ts';
import type { Device, RoomApi, Services } from './services.ts';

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
    signOut: vi.fn(async (_c: string): Promise<unknown> => ({})),
    signIn: vi.fn<RoomApi['signIn']>(async () => `acct:${'t'.repeat(40)}`),
    enrol: vi.fn<RoomApi['enrol']>(async () => ({ deviceId: 'x', secret: 'S'.repeat(40) })),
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
