// Records exchanged with the room service. The client validates every answer
// with these definitions and the local room service validates every request
// body with the very same ones, so the two sides cannot drift apart.
import { z } from 'zod';
import {
  absoluteUrl,
  exactly,
  expecting,
  flag,
  longText,
  oneOf,
  record,
  text,
  trimmedText,
  unitsBetween,
  wholeNumber,
} from './fields.ts';

/** A meeting code: 12 characters, lower-case letters and the digits 2 to 9. */
export const MEET_CODE = /^[a-z2-9]{12}$/;

/** A one-time screen code: two groups of four, optional hyphen, no I, O, 0 or 1; any case. */
export const ENROL_CODE = /^[A-HJ-NP-Z2-9]{4}-?[A-HJ-NP-Z2-9]{4}$/i;

const UUID =
  /^([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-8][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}|00000000-0000-0000-0000-000000000000|ffffffff-ffff-ffff-ffff-ffffffffffff)$/;

const INSTALL_ID = /^[A-Za-z0-9_-]{16,64}$/;

/** The problem text of a screen code that does not match `ENROL_CODE`. */
export const ENROL_CODE_PROBLEM = 'Enter the 8-character code from Corvane';

// ---------------------------------------------------------------------------
// Validation failures

/** One broken field: where it sits in the record and what was wrong with it. */
export interface ValidationProblem {
  /** Dotted path of the field, list positions in brackets, e.g. `meetings[0].code`; "" for the whole value. */
  path: string;
  /** What the field should have been, e.g. "expected a whole number". */
  message: string;
}

/**
 * A value that does not match its record. Never an `ApiError`: it has no
 * status and no code, only a message listing every broken field.
 */
export class ValidationError extends Error {
  override readonly name = 'ValidationError';
  /** Name of the record that was expected, e.g. "RoomMe". */
  readonly record: string;
  readonly problems: readonly ValidationProblem[];

  constructor(record: string, problems: readonly ValidationProblem[]) {
    super(
      `Invalid ${record}: ` +
        problems.map((p) => (p.path ? `${p.path}: ${p.message}` : p.message)).join('; '),
    );
    this.record = record;
    this.problems = problems;
  }
}

export function isValidationError(e: unknown): e is ValidationError {
  return e instanceof ValidationError;
}

function formatPath(path: readonly PropertyKey[]): string {
  let out = '';
  for (const key of path) {
    if (typeof key === 'number') out += `[${key}]`;
    else out += out ? `.${String(key)}` : String(key);
  }
  return out;
}

function problemsOf(error: z.ZodError): ValidationProblem[] {
  const seen = new Set<string>();
  const problems: ValidationProblem[] = [];
  for (const issue of error.issues) {
    const problem = { path: formatPath(issue.path), message: issue.message };
    const key = `${problem.path}\u0000${problem.message}`;
    if (seen.has(key)) continue;
    seen.add(key);
    problems.push(problem);
  }
  return problems;
}

/** Checks `value` against `schema`; the record, or a `ValidationError` naming every broken field. */
export function parseWith<S extends z.ZodType>(
  record: string,
  schema: S,
  value: unknown,
): z.output<S> {
  const result = schema.safeParse(value);
  if (result.success) return result.data;
  throw new ValidationError(record, problemsOf(result.error));
}

// ---------------------------------------------------------------------------
// Field kinds of these records alone.

const uuid = () => {
  const what = 'a UUID';
  return z.string({ error: expecting(what) }).regex(UUID, { error: `expected ${what}` });
};

const meetCode = () => {
  const what = 'a meeting code of 12 characters a-z, 2-9';
  return z.string({ error: expecting(what) }).regex(MEET_CODE, { error: `expected ${what}` });
};

const platform = () => oneOf(['windows', 'linux']);

// ---------------------------------------------------------------------------
// Requests

export const EnrolBodySchema = record({
  code: z.string({ error: ENROL_CODE_PROBLEM }).trim().regex(ENROL_CODE, {
    error: ENROL_CODE_PROBLEM,
  }),
  installId: z
    .string({ error: expecting('an installation id') })
    .regex(INSTALL_ID, { error: 'expected 16 to 64 characters of letters, digits, "_" and "-"' }),
  platform: platform(),
  appVersion: trimmedText(1, 32),
});
export type EnrolBody = z.output<typeof EnrolBodySchema>;

export const StartBodySchema = record({
  title: z
    .string({ error: expecting('text of at most 120 characters') })
    .trim()
    .refine(unitsBetween(0, 120), { error: 'expected text of at most 120 characters' })
    .default(''),
});
export type StartBody = z.output<typeof StartBodySchema>;

export const LockBodySchema = record({
  locked: flag(),
});
export type LockBody = z.output<typeof LockBodySchema>;

export const HeartbeatBodySchema = record({
  appVersion: trimmedText(1, 32),
  inCall: flag().default(false),
});
export type HeartbeatBody = z.output<typeof HeartbeatBodySchema>;

export const SignInBodySchema = record({
  email: trimmedText(3, 254),
  password: z
    .string({ error: expecting('text of 1 to 200 characters') })
    .refine(unitsBetween(1, 200), { error: 'expected text of 1 to 200 characters' }),
  platform: platform(),
  appVersion: trimmedText(1, 32),
});
export type SignInBody = z.output<typeof SignInBodySchema>;

export type Platform = EnrolBody['platform'];

// Encoders: the JSON object sent for each request, members in a fixed order.
// Fields that may be absent are written out with the value they stand for.

export function encodeEnrolBody(body: EnrolBody) {
  return {
    code: body.code,
    installId: body.installId,
    platform: body.platform,
    appVersion: body.appVersion,
  };
}

export function encodeStartBody(body: z.input<typeof StartBodySchema> = {}) {
  return { title: body.title ?? '' };
}

export function encodeLockBody(body: LockBody) {
  return { locked: body.locked };
}

export function encodeHeartbeatBody(body: z.input<typeof HeartbeatBodySchema>) {
  return { appVersion: body.appVersion, inCall: body.inCall ?? false };
}

export function encodeSignInBody(body: SignInBody) {
  return {
    email: body.email,
    password: body.password,
    platform: body.platform,
    appVersion: body.appVersion,
  };
}

// ---------------------------------------------------------------------------
// Answers

export const EnrolResultSchema = record({
  deviceId: uuid(),
  secret: longText(40),
});
export type EnrolResult = z.output<typeof EnrolResultSchema>;

export const RoomMeetingSchema = record({
  code: meetCode(),
  title: text(),
  startsAt: z.string({ error: expecting('text or null') }).nullable(),
  state: oneOf(['scheduled', 'live']),
});
export type RoomMeeting = z.output<typeof RoomMeetingSchema>;
export type MeetingState = RoomMeeting['state'];

const servicesSchema = () => record({ video: flag(), board: flag() });

export const RoomMeSchema = record({
  device: record({ id: uuid() }),
  room: record({
    id: uuid(),
    name: text(),
    address: text(),
    timezone: text(),
    locale: text(),
  }),
  company: record({ name: text() }),
  limits: record({
    screens: wholeNumber(),
    screensUsed: wholeNumber(),
    minutesPerScreen: wholeNumber(),
    minutesUsed: wholeNumber(),
  }),
  meetings: z.array(RoomMeetingSchema, { error: expecting('a list of meetings') }),
  services: servicesSchema(),
});
export type RoomMe = z.output<typeof RoomMeSchema>;

export const JoinResultSchema = record({
  code: text(),
  title: text(),
  role: oneOf(['host', 'guest']),
  endsAt: text(),
  video: record({ url: text(), token: text() }),
  participantToken: text(),
  board: record({
    url: text(),
    document: uuid(),
    ticket: text(),
    locked: flag(),
  }),
  joinUrl: absoluteUrl(),
});
export type JoinResult = z.output<typeof JoinResultSchema>;
export type Role = JoinResult['role'];

export const TicketResultSchema = record({
  ticket: text(),
  locked: flag(),
});
export type TicketResult = z.output<typeof TicketResultSchema>;

export const HeartbeatResultSchema = record({
  ok: exactly(true),
  revoked: exactly(false),
  latestVersion: z.string({ error: expecting('text or null') }).nullable(),
});
export type HeartbeatResult = z.output<typeof HeartbeatResultSchema>;

export const SignInResultSchema = record({
  token: longText(20),
  expiresAt: text(),
});
export type SignInResult = z.output<typeof SignInResultSchema>;

export const PersonalMeSchema = record({
  user: record({ name: text(), email: text(), locale: text() }),
  workspace: record({ name: text() }),
  plan: text(),
  ai: flag(),
  limits: record({
    minutesUsed: wholeNumber(),
    minutesCap: wholeNumber(),
    callMinutes: wholeNumber(),
  }),
  meetings: z.array(RoomMeetingSchema, { error: expecting('a list of meetings') }),
  services: servicesSchema(),
});
export type PersonalMe = z.output<typeof PersonalMeSchema>;

/** Body of every answer with a status outside 200 to 299. The client reads it leniently. */
export const ErrorBodySchema = record({
  error: record({ code: text(), message: text() }),
});
export type ErrorBody = z.output<typeof ErrorBodySchema>;

// ---------------------------------------------------------------------------
// Parse operations: a decoded JSON value in, the record out, or a ValidationError.

export const parseEnrolResult = (v: unknown): EnrolResult =>
  parseWith('EnrolResult', EnrolResultSchema, v);
export const parseRoomMeeting = (v: unknown): RoomMeeting =>
  parseWith('RoomMeeting', RoomMeetingSchema, v);
export const parseRoomMe = (v: unknown): RoomMe => parseWith('RoomMe', RoomMeSchema, v);
export const parseJoinResult = (v: unknown): JoinResult =>
  parseWith('JoinResult', JoinResultSchema, v);
export const parseTicketResult = (v: unknown): TicketResult =>
  parseWith('TicketResult', TicketResultSchema, v);
export const parseHeartbeatResult = (v: unknown): HeartbeatResult =>
  parseWith('HeartbeatResult', HeartbeatResultSchema, v);
export const parseSignInResult = (v: unknown): SignInResult =>
  parseWith('SignInResult', SignInResultSchema, v);
export const parsePersonalMe = (v: unknown): PersonalMe =>
  parseWith('PersonalMe', PersonalMeSchema, v);
export const parseErrorBody = (v: unknown): ErrorBody => parseWith('ErrorBody', ErrorBodySchema, v);

export const parseEnrolBody = (v: unknown): EnrolBody => parseWith('EnrolBody', EnrolBodySchema, v);
export const parseStartBody = (v: unknown): StartBody => parseWith('StartBody', StartBodySchema, v);
export const parseLockBody = (v: unknown): LockBody => parseWith('LockBody', LockBodySchema, v);
export const parseHeartbeatBody = (v: unknown): HeartbeatBody =>
  parseWith('HeartbeatBody', HeartbeatBodySchema, v);
export const parseSignInBody = (v: unknown): SignInBody =>
  parseWith('SignInBody', SignInBodySchema, v);
