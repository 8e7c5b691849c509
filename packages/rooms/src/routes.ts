// The room service's paths, shared by its clients and the local room service,
// so that a route cannot move on one side only.

/** Screens call their routes under this family. */
export const SCREEN_BASE = '/v1/room';
/** People signed in with an account call theirs under this one. */
export const ACCOUNT_BASE = '/v1/me';

/** The family `{base}` of the meeting routes. */
export type RouteBase = typeof SCREEN_BASE | typeof ACCOUNT_BASE;

/** The routes outside the meeting family; each is fixed to one family. */
export const PATHS = {
  enrol: `${SCREEN_BASE}/enrol`,
  roomMe: `${SCREEN_BASE}/me`,
  heartbeat: `${SCREEN_BASE}/heartbeat`,
  signIn: `${ACCOUNT_BASE}/sign-in`,
  signOut: `${ACCOUNT_BASE}/sign-out`,
  personalMe: ACCOUNT_BASE,
} as const;

/** What follows `{base}/meetings/{code}` in the routes of one meeting. */
export const MEETING = {
  join: '/join',
  ticket: '/board-ticket',
  lock: '/board/lock',
  leave: '/leave',
  end: '/end',
  ai: '/ai',
} as const;

export type MeetingRoute = (typeof MEETING)[keyof typeof MEETING];

/** Where a meeting is started: `{base}/meetings`. */
export function meetingsPath(base: RouteBase): string {
  return `${base}/meetings`;
}

/**
 * `{base}/meetings/{code}{route}`. The code goes in as it is, unescaped; the
 * room service passes ":code" here for its path pattern.
 */
export function meetingPath(base: RouteBase, code: string, route: MeetingRoute): string {
  return `${meetingsPath(base)}/${code}${route}`;
}

/** What follows `{base}/meetings/{code}/ai` in the AI routes of one meeting. */
export const AI = {
  notes: '/notes',
  consent: '/notes/consent',
  key: '/notes/key',
  segments: '/notes/segments',
  captions: '/captions',
  translate: '/captions/translate',
  voice: '/voice',
  voiceSaid: '/voice/said',
  voiceListen: '/voice/listen',
  voiceAudio: '/voice/audio',
} as const;

export type AiRoute = (typeof AI)[keyof typeof AI];

/** `{base}/meetings/{code}/ai{route}`, the code unescaped as in `meetingPath`. */
export function aiPath(base: RouteBase, code: string, route: AiRoute): string {
  return meetingPath(base, code, MEETING.ai) + route;
}
