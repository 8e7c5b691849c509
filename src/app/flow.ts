// Pure pieces of the app flow.
import type { PersonalMe, RoomMe } from '@corvane/rooms';
import { APP_VERSION } from '../lib/api.ts';

export const ZERO = '00000000-0000-0000-0000-000000000000';

/** How often a screen reports in and the profile is refreshed. */
export const TICK_MS = 30_000;

/** The system's IANA time zone, or "UTC" when the locale services name none or fail. */
export function systemZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

/** The first two characters of the system's interface language ("de" from "de-DE"). */
export function systemLanguage(): string {
  return (globalThis.navigator?.language ?? '').slice(0, 2);
}

/** A person's profile as the home and call screens see a room's. */
export function asRoom(p: PersonalMe, zone: string = systemZone()): RoomMe {
  return {
    device: { id: ZERO },
    room: {
      id: ZERO,
      name: p.user.name,
      address: '',
      timezone: zone,
      locale: p.user.locale,
    },
    company: { name: p.workspace.name },
    limits: {
      screens: 0,
      screensUsed: 0,
      minutesPerScreen: p.limits.minutesCap,
      minutesUsed: p.limits.minutesUsed,
    },
    meetings: p.meetings,
    services: p.services,
  };
}

/** The version to offer as an update, if the service named a different one. */
export function updateFrom(latest: string | null, running: string = APP_VERSION): string | null {
  return latest !== null && latest !== '' && latest !== running ? latest : null;
}

/** The welcome note after a credential was dropped, with any failure to delete it. */
export function leavingNote(note: string | null, deleteFailure: string | null): string | null {
  if (!deleteFailure) return note;
  return note ? `${note} ${deleteFailure}` : deleteFailure;
}
