import { AccessToken } from 'livekit-server-sdk';
import {
  MEET_CODE,
  MEETING,
  meetingPath,
  meetingsPath,
  parseJoinResult,
  parseLockBody,
  parseStartBody,
  parseTicketResult,
  type JoinResult,
  type RouteBase,
} from '@corvane/rooms';
import { forbidden, notFound } from '../core/errors.ts';
import type { MeetingRow, Store, Subject } from '../core/store.ts';
import { issueTicket, participantId, participantToken, type Role } from '../core/tickets.ts';
import { iso } from '../core/time.ts';
import { endMeeting, type Boards, type Conference } from './meetings.ts';
import { objectBody, validated, type GuardedRoute } from './router.ts';

export interface MeetingNeeds {
  store: Pick<
    Store,
    | 'startMeeting'
    | 'join'
    | 'openMeeting'
    | 'meetingByCode'
    | 'hasJoined'
    | 'roleOf'
    | 'setLocked'
    | 'leave'
    | 'markEnded'
  >;
  conference: Conference;
  boards: Boards;
  ticketKey: string;
  participantKey: string;
  /** The web site's root, under which join links are made. */
  siteRoot: string;
  log: (line: string) => void;
}

/** The meeting code of a path, or 404 for anything that cannot be one. */
export function meetingCode(params: Record<string, string>): string {
  const code = params.code ?? '';
  if (!MEET_CODE.test(code)) throw notFound();
  return code;
}

/** The name a participant goes by in calls and transcripts. */
export function displayName(subject: Subject): string {
  return subject.kind === 'screen' ? subject.room.name : subject.account.name;
}

function boardTicket(n: MeetingNeeds, m: MeetingRow, subject: Subject, role: Role, now: number) {
  const pid = participantId(n.participantKey, m.id, subject.kind, subject.id);
  return issueTicket(n.ticketKey, { document: m.id, participant: pid, role }, now);
}

async function join(
  n: MeetingNeeds,
  code: string,
  subject: Subject,
  now: number,
): Promise<JoinResult> {
  const { meeting: m, role } = n.store.join(code, subject, now);
  const pid = participantId(n.participantKey, m.id, subject.kind, subject.id);
  const endsAt = m.ends_at ?? now + m.duration_min * 60_000;
  const at = new AccessToken(n.conference.key, n.conference.secret, {
    identity: pid,
    name: displayName(subject),
    // The token outlives the meeting a little, so a late reconnect still works until the room closes.
    ttl: Math.max(60, Math.ceil((endsAt - now) / 1000) + 300),
    attributes: { role },
  });
  at.addGrant({
    roomJoin: true,
    room: m.code,
    canPublish: true,
    canSubscribe: true,
    canPublishData: true,
  });
  return parseJoinResult({
    code: m.code,
    title: m.title,
    role,
    endsAt: iso(endsAt),
    video: { url: n.conference.url, token: await at.toJwt() },
    participantToken: participantToken(n.participantKey, m.id, pid),
    board: {
      url: n.boards.url,
      document: m.id,
      ticket: boardTicket(n, m, subject, role, now),
      locked: m.locked === 1,
    },
    joinUrl: `${n.siteRoot.replace(/\/$/, '')}/meet/${m.code}`,
  });
}

/**
 * A meeting's life as its participants see it: start, join, board ticket and
 * lock, leave, end. Screens call these under /v1/room, people under /v1/me.
 */
export function meetingRoutes<G extends 'screen' | 'account'>(
  n: MeetingNeeds,
  base: RouteBase,
  guard: G,
): GuardedRoute<G>[] {
  const { store } = n;
  // Leaving and ending still work once a meeting is over, so they look it up as it is.
  const knownMeeting = (params: Record<string, string>) => {
    const m = store.meetingByCode(meetingCode(params));
    if (!m) throw notFound();
    return m;
  };
  const hostOnly = (m: MeetingRow, subject: Subject, what: string) => {
    if (store.roleOf(m, subject) !== 'host')
      throw forbidden('host_only', `Only the host can ${what}.`);
  };
  return [
    {
      method: 'POST',
      path: meetingsPath(base),
      guard,
      handle: async ({ subject, body, now }) => {
        const b = validated(parseStartBody, await body());
        return { code: store.startMeeting(subject, b.title, now).code };
      },
    },
    {
      method: 'POST',
      path: meetingPath(base, ':code', MEETING.join),
      guard,
      handle: async ({ subject, params, body, now }) => {
        objectBody(await body());
        return join(n, meetingCode(params), subject, now);
      },
    },
    {
      method: 'POST',
      path: meetingPath(base, ':code', MEETING.ticket),
      guard,
      handle: async ({ subject, params, body, now }) => {
        objectBody(await body());
        const m = store.openMeeting(meetingCode(params), now);
        if (!store.hasJoined(m, subject.kind, subject.id))
          throw forbidden('not_joined', 'Join the meeting first.');
        const role = store.roleOf(m, subject);
        return parseTicketResult({
          ticket: boardTicket(n, m, subject, role, now),
          locked: m.locked === 1,
        });
      },
    },
    {
      method: 'POST',
      path: meetingPath(base, ':code', MEETING.lock),
      guard,
      handle: async ({ subject, params, body, now }) => {
        const b = validated(parseLockBody, await body());
        const m = store.openMeeting(meetingCode(params), now);
        hostOnly(m, subject, 'lock the board');
        store.setLocked(m, b.locked);
        await n.boards.setLocked(m.id, b.locked);
        return { locked: b.locked };
      },
    },
    {
      method: 'POST',
      path: meetingPath(base, ':code', MEETING.leave),
      guard,
      handle: async ({ subject, params, body, now }) => {
        objectBody(await body());
        const m = knownMeeting(params);
        store.leave(m, subject, now);
        return { left: true };
      },
    },
    {
      method: 'POST',
      path: meetingPath(base, ':code', MEETING.end),
      guard,
      handle: async ({ subject, params, body, now }) => {
        objectBody(await body());
        const m = knownMeeting(params);
        hostOnly(m, subject, 'end the meeting for everyone');
        if (m.state !== 'ended') await endMeeting(store, n.conference, n.boards, m, now, n.log);
        return { ended: true };
      },
    },
  ];
}
