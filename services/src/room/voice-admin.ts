import { ServiceError } from '../core/errors.ts';
import type { AccountRow, Store } from '../core/store.ts';
import { objectBody, type Route } from './router.ts';

/** An account's AI Voice as the administrator sees it. */
export interface VoiceInfo {
  email: string;
  recorded: boolean;
  minutesLeft: number;
}

export type VoiceAdminStore = Pick<
  Store,
  'accounts' | 'voiceOf' | 'setVoiceRecorded' | 'setVoiceMinutesLeft'
>;

/** Most minutes the administrator may give one month: a year of talking is plenty. */
const MAX_MINUTES = 525_600;

function accountByEmail(store: VoiceAdminStore, email: string): AccountRow {
  const wanted = email.trim().toLowerCase();
  const account = store.accounts().find((a) => a.email === wanted);
  if (!account) throw new ServiceError(404, 'account_not_found', `There is no account ${email}.`);
  return account;
}

export function voiceInfo(store: VoiceAdminStore, email: string, now: number): VoiceInfo {
  const account = accountByEmail(store, email);
  const voice = store.voiceOf(account.id, now);
  return {
    email: account.email,
    recorded: voice.recorded,
    minutesLeft: Math.floor(voice.leftMs / 60_000),
  };
}

/** Records (or forgets) an account's voice: without one, its host is told "no_voice". */
export function setVoice(
  store: VoiceAdminStore,
  email: string,
  recorded: unknown,
  now: number,
): VoiceInfo {
  if (typeof recorded !== 'boolean')
    throw new ServiceError(422, 'invalid_body', 'Invalid body: recorded: expected true or false');
  store.setVoiceRecorded(accountByEmail(store, email).id, recorded);
  return voiceInfo(store, email, now);
}

/** Sets this month's minutes left; 0 makes the host's next piece meet "no_minutes". */
export function setVoiceMinutes(
  store: VoiceAdminStore,
  email: string,
  minutes: unknown,
  now: number,
): VoiceInfo {
  if (typeof minutes !== 'number' || !Number.isInteger(minutes) || minutes < 0)
    throw new ServiceError(422, 'invalid_body', 'Invalid body: minutes: expected a whole number');
  if (minutes > MAX_MINUTES)
    throw new ServiceError(
      422,
      'invalid_body',
      `Invalid body: minutes: expected at most ${MAX_MINUTES}`,
    );
  store.setVoiceMinutesLeft(accountByEmail(store, email).id, minutes, now);
  return voiceInfo(store, email, now);
}

export function voiceAdminRoutes(store: VoiceAdminStore): Route[] {
  const path = (end: string) => `/admin/accounts/:email/${end}`;
  return [
    {
      method: 'GET',
      path: path('voice'),
      guard: 'admin',
      handle: async ({ params, now }) => voiceInfo(store, params.email ?? '', now),
    },
    {
      method: 'POST',
      path: path('voice'),
      guard: 'admin',
      handle: async ({ params, body, now }) =>
        setVoice(store, params.email ?? '', objectBody(await body()).recorded, now),
    },
    {
      method: 'POST',
      path: path('voice-minutes'),
      guard: 'admin',
      handle: async ({ params, body, now }) =>
        setVoiceMinutes(store, params.email ?? '', objectBody(await body()).minutes, now),
    },
  ];
}
