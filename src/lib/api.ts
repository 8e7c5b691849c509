// The room service client: the only code that talks HTTP to the room service.
// It picks the route family and the Authorization form from the credential,
// validates every answer against its record, and turns every transport and
// status failure into an ApiError that screens can show as it is.
import {
  encodeEnrolBody,
  encodeHeartbeatBody,
  encodeLockBody,
  encodeSignInBody,
  encodeStartBody,
  parseEnrolResult,
  parseHeartbeatResult,
  parseJoinResult,
  parsePersonalMe,
  parseRoomMe,
  parseSignInResult,
  parseTicketResult,
  parseWith,
  type EnrolBody,
  type EnrolResult,
  type HeartbeatResult,
  type JoinResult,
  type PersonalMe,
  type Platform,
  type RoomMe,
  type SignInBody,
  type TicketResult,
} from '@corvane/rooms';
import { z } from 'zod';

/** Removes one trailing "/" so that paths can be appended as they are. */
export function trimBase(base: string): string {
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

/** The version text a build supplied, or "0.1.0" when it supplied none. */
export function versionOr(value: string | undefined): string {
  return typeof value === 'string' && value.trim() !== '' ? value : '0.1.0';
}

/** "windows" when the user-agent text names Windows, "linux" otherwise. */
export function platformOf(userAgent: string | undefined): Platform {
  return userAgent?.includes('Windows') ? 'windows' : 'linux';
}

/** The room service's address, without a trailing "/". */
export const API_BASE: string = trimBase(__API_BASE__);

/** This program's version. */
export const APP_VERSION: string = versionOr(
  typeof __APP_VERSION__ === 'undefined' ? undefined : __APP_VERSION__,
);

/** The operating system, as the room service records it. */
export const platform: Platform = platformOf(globalThis.navigator?.userAgent);

// ---------------------------------------------------------------------------
// Credentials

export const ACCOUNT_PREFIX = 'acct:';

/** True for an account credential ("acct:" + token); everything else is a screen secret. */
export function isAccount(credential: string | null | undefined): boolean {
  return typeof credential === 'string' && credential.startsWith(ACCOUNT_PREFIX);
}

/** The route family of a credential. */
export function base(credential: string | null | undefined): '/v1/me' | '/v1/room' {
  return isAccount(credential) ? '/v1/me' : '/v1/room';
}

/** The Authorization header value of a credential. */
export function authorization(credential: string): string {
  return isAccount(credential)
    ? `Account ${credential.slice(ACCOUNT_PREFIX.length)}`
    : `Device ${credential}`;
}

// ---------------------------------------------------------------------------
// Errors

export const OFFLINE_MESSAGE = 'No connection to Corvane. Check the network and try again.';
export const FALLBACK_MESSAGE = 'Something went wrong.';

/** Every failure of a room service call other than a malformed answer. */
export class ApiError extends Error {
  override readonly name = 'ApiError';
  /** HTTP status; 0 when no answer arrived. */
  readonly status: number;
  /** The service's stable code; "offline" when no answer arrived; "error" when none was named. */
  readonly code: string;
  /** Only for "offline": what the network layer reported and the address tried. */
  readonly detail: string | undefined;

  constructor(status: number, code: string, message: string, detail?: string) {
    super(message);
    this.status = status;
    this.code = code;
    this.detail = detail;
  }
}

export function isApiError(e: unknown): e is ApiError {
  return e instanceof ApiError;
}

/** "Kind: message — URL" for a failure that left no answer. */
export function offlineDetail(failure: unknown, url: string): string {
  let kind = 'Error';
  let message: string;
  if (failure instanceof Error || (typeof failure === 'object' && failure !== null)) {
    const f = failure as { name?: unknown; message?: unknown };
    if (typeof f.name === 'string' && f.name) kind = f.name;
    message = typeof f.message === 'string' ? f.message : String(failure);
  } else {
    message = String(failure);
  }
  return `${kind}: ${message} \u2014 ${url}`;
}

function nonEmptyText(v: unknown): string | undefined {
  return typeof v === 'string' && v.trim() !== '' ? v : undefined;
}

/** An ApiError for a status outside 200 to 299, read leniently from whatever body came. */
export function statusError(status: number, body: unknown): ApiError {
  const error =
    typeof body === 'object' && body !== null ? (body as { error?: unknown }).error : undefined;
  const e = typeof error === 'object' && error !== null ? (error as Record<string, unknown>) : {};
  return new ApiError(
    status,
    nonEmptyText(e.code) ?? 'error',
    nonEmptyText(e.message) ?? FALLBACK_MESSAGE,
  );
}

function readJson(text: string): unknown {
  if (text.trim() === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

// `start` answers only a meeting code; the rest of its answer is not read.
const StartAnswer = z.object({ code: z.string({ error: 'expected text' }) });

const asIs = (body: unknown): unknown => body;

// ---------------------------------------------------------------------------
// The client

export type Fetch = typeof globalThis.fetch;

export interface AiFetchOptions {
  method?: string;
  /** Any JSON value; sent as JSON when given. */
  body?: unknown;
  /** Lets the request finish after the page that sent it has gone. */
  keepalive?: boolean;
}

/**
 * A client for the room service at `baseUrl`. `fetchImpl` defaults to the
 * page's own fetch, looked up at call time.
 */
export function createApi(baseUrl: string, fetchImpl?: Fetch) {
  const root = trimBase(baseUrl);
  const doFetch: Fetch = (input, init) => (fetchImpl ?? globalThis.fetch)(input, init);

  async function call<T>(
    path: string,
    parse: (body: unknown) => T,
    credential?: string | null,
    body?: unknown,
  ): Promise<T> {
    const url = root + path;
    const headers: Record<string, string> = {};
    const init: RequestInit = { method: body === undefined ? 'GET' : 'POST', headers };
    if (body !== undefined) {
      headers['content-type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    if (credential) headers.authorization = authorization(credential);

    let res: Response;
    try {
      res = await doFetch(url, init);
    } catch (failure) {
      console.error('[meet-room] request failed', path, failure);
      throw new ApiError(0, 'offline', OFFLINE_MESSAGE, offlineDetail(failure, url));
    }

    let text = '';
    try {
      text = await res.text();
    } catch {
      // An answer whose body broke off reads as no body.
    }
    const data = readJson(text);
    if (res.status < 200 || res.status > 299) throw statusError(res.status, data);
    return parse(data);
  }

  const meeting = (credential: string, code: string, tail: string) =>
    `${base(credential)}/meetings/${code}${tail}`;

  return {
    baseUrl: root,
    call,

    enrol: (body: EnrolBody): Promise<EnrolResult> =>
      call('/v1/room/enrol', parseEnrolResult, undefined, encodeEnrolBody(body)),

    me: (credential: string): Promise<RoomMe> => call('/v1/room/me', parseRoomMe, credential),

    heartbeat: (
      credential: string,
      appVersion: string,
      inCall: boolean,
    ): Promise<HeartbeatResult> =>
      call(
        '/v1/room/heartbeat',
        parseHeartbeatResult,
        credential,
        encodeHeartbeatBody({ appVersion, inCall }),
      ),

    /** Starts a meeting; the new meeting's code. */
    start: async (credential: string, title = ''): Promise<string> =>
      call(
        `${base(credential)}/meetings`,
        (b) => parseWith('start answer', StartAnswer, b).code,
        credential,
        encodeStartBody({ title }),
      ),

    join: (credential: string, code: string): Promise<JoinResult> =>
      call(meeting(credential, code, '/join'), parseJoinResult, credential, {}),

    ticket: (credential: string, code: string): Promise<TicketResult> =>
      call(meeting(credential, code, '/board-ticket'), parseTicketResult, credential, {}),

    lock: (credential: string, code: string, locked: boolean): Promise<unknown> =>
      call(meeting(credential, code, '/board/lock'), asIs, credential, encodeLockBody({ locked })),

    leave: (credential: string, code: string): Promise<unknown> =>
      call(meeting(credential, code, '/leave'), asIs, credential, {}),

    end: (credential: string, code: string): Promise<unknown> =>
      call(meeting(credential, code, '/end'), asIs, credential, {}),

    /** Signs in; the account credential ("acct:" + token) to store. */
    signIn: async (body: SignInBody): Promise<string> => {
      const result = await call(
        '/v1/me/sign-in',
        parseSignInResult,
        undefined,
        encodeSignInBody(body),
      );
      return ACCOUNT_PREFIX + result.token;
    },

    signOut: (credential: string): Promise<unknown> =>
      call('/v1/me/sign-out', asIs, credential, {}),

    personalMe: (credential: string): Promise<PersonalMe> =>
      call('/v1/me', parsePersonalMe, credential),

    /**
     * The raw request of the AI features to one meeting's AI routes: no status
     * mapping, no parsing; a transport failure surfaces as it is.
     */
    aiFetch: (
      credential: string,
      code: string,
      path: string,
      options: AiFetchOptions = {},
    ): Promise<Response> => {
      const hasBody = options.body !== undefined;
      const headers: Record<string, string> = { authorization: authorization(credential) };
      if (hasBody) headers['content-type'] = 'application/json';
      const init: RequestInit = {
        method: options.method ?? (hasBody ? 'POST' : 'GET'),
        headers,
        cache: 'no-store',
      };
      if (hasBody) init.body = JSON.stringify(options.body);
      if (options.keepalive !== undefined) init.keepalive = options.keepalive;
      return doFetch(`${root}${base(credential)}/meetings/${code}/ai${path}`, init);
    },
  };
}

export type Api = ReturnType<typeof createApi>;

/** The client of this build's room service. */
export const api: Api = createApi(API_BASE);

/** `api.aiFetch`, for the AI features. */
export const aiFetch: Api['aiFetch'] = api.aiFetch;

// ---------------------------------------------------------------------------
// Meeting codes typed by people

const WHOLE_CODE = /^([a-z2-9]{12})$/;
const LINK_CODE = /\/meet\/([a-z2-9]{12})(?:[/?#]|$)/;

/**
 * Reads a meeting code out of what a person typed: a bare code (any case,
 * spaces and hyphens anywhere) or a join link. Null when there is none, and
 * for codes with l or o, which the service never hands out.
 */
export function parseMeetingCode(input: string | null | undefined): string | null {
  if (typeof input !== 'string') return null;
  const cleaned = input.trim().toLowerCase().replace(/[\s-]/g, '');
  const code = WHOLE_CODE.exec(cleaned)?.[1] ?? LINK_CODE.exec(cleaned)?.[1];
  if (code === undefined || /[lo]/.test(code)) return null;
  return code;
}
