import {
  parseEnrolBody,
  parseEnrolResult,
  parseHeartbeatBody,
  parseHeartbeatResult,
  parseSignInBody,
  parseSignInResult,
  PATHS,
} from '@corvane/rooms';
import type { Store } from '../core/store.ts';
import { iso } from '../core/time.ts';
import { personalProfile, roomProfile, type ProfileStore, type ServicesState } from './answers.ts';
import { validated, type Route } from './router.ts';

export interface ProfileNeeds {
  store: ProfileStore & Pick<Store, 'enrol' | 'heartbeat' | 'latestVersion' | 'signIn' | 'signOut'>;
  services: () => ServicesState;
}

/** What screens and people call about themselves: enrolment, sign-in, profiles, heartbeat. */
export function profileRoutes({ store, services }: ProfileNeeds): Route[] {
  return [
    {
      method: 'POST',
      path: PATHS.enrol,
      guard: 'none',
      handle: async ({ body, now }) => {
        const b = validated(parseEnrolBody, await body());
        return parseEnrolResult(await store.enrol(b, now));
      },
    },
    {
      method: 'GET',
      path: '/healthz',
      guard: 'none',
      handle: async () => ({ ok: true, ...services() }),
    },
    {
      method: 'GET',
      path: PATHS.roomMe,
      guard: 'screen',
      handle: async ({ subject, now }) => roomProfile(store, subject, services(), now),
    },
    {
      method: 'POST',
      path: PATHS.heartbeat,
      guard: 'screen',
      handle: async ({ subject, body, now }) => {
        const b = validated(parseHeartbeatBody, await body());
        store.heartbeat(subject.id, b.appVersion, b.inCall, now);
        return parseHeartbeatResult({
          ok: true,
          revoked: false,
          latestVersion: store.latestVersion(),
        });
      },
    },
    {
      method: 'POST',
      path: PATHS.signIn,
      guard: 'none',
      handle: async ({ body, now }) => {
        const b = validated(parseSignInBody, await body());
        const s = await store.signIn(b, now);
        return parseSignInResult({ token: s.token, expiresAt: iso(s.expiresAt) });
      },
    },
    {
      method: 'POST',
      path: PATHS.signOut,
      guard: 'account',
      handle: async ({ subject, now }) => {
        store.signOut(subject.tokenDigest, now);
        return { ok: true };
      },
    },
    {
      method: 'GET',
      path: PATHS.personalMe,
      guard: 'account',
      handle: async ({ subject, now }) => personalProfile(store, subject, services(), now),
    },
  ];
}
