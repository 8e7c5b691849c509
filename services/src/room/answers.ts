import {
  parsePersonalMe,
  parseRoomMe,
  type PersonalMe,
  type RoomMe,
  type RoomMeeting,
} from '@corvane/rooms';
import type { AccountSubject, MeetingRow, ScreenSubject, Store } from '../core/store.ts';
import { iso } from '../core/time.ts';

/**
 * The answers the room service builds from stored rows. Each goes through its
 * shared record before it leaves, so the service never sends what a client
 * would refuse.
 */

/** Whether calls and boards can be had right now. */
export interface ServicesState {
  video: boolean;
  board: boolean;
}

export type ProfileStore = Pick<
  Store,
  'screensUsed' | 'minutesUsed' | 'roomMeetings' | 'accountMeetings'
>;

export function meetingRecord(m: MeetingRow): RoomMeeting {
  return {
    code: m.code,
    title: m.title,
    startsAt: m.starts_at === null ? null : iso(m.starts_at),
    state: m.state === 'live' ? 'live' : 'scheduled',
  };
}

/** A screen's profile: its room, company, limits and today's meetings. */
export function roomProfile(
  store: ProfileStore,
  { screen, room, company }: ScreenSubject,
  services: ServicesState,
  now: number,
): RoomMe {
  return parseRoomMe({
    device: { id: screen.id },
    room: {
      id: room.id,
      name: room.name,
      address: room.address,
      timezone: room.timezone,
      locale: room.locale,
    },
    company: { name: company.name },
    limits: {
      screens: company.screens_limit,
      screensUsed: store.screensUsed(company.id),
      minutesPerScreen: company.minutes_per_screen,
      minutesUsed: store.minutesUsed('screen', screen.id, now),
    },
    meetings: store.roomMeetings(room, now).map(meetingRecord),
    services,
  });
}

/** A person's profile: plan, limits and their calls from today on. */
export function personalProfile(
  store: ProfileStore,
  { account: a }: AccountSubject,
  services: ServicesState,
  now: number,
): PersonalMe {
  return parsePersonalMe({
    user: { name: a.name, email: a.email, locale: a.locale },
    workspace: { name: a.workspace },
    plan: a.plan,
    ai: a.ai === 1,
    limits: {
      minutesUsed: store.minutesUsed('account', a.id, now),
      minutesCap: a.minutes_cap,
      callMinutes: a.call_minutes,
    },
    meetings: store.accountMeetings(a, now).map(meetingRecord),
    services,
  });
}
