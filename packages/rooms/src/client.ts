// The client of the room service, for the app, the local stack's test tools
// and the end-to-end tests alike. It picks the route family and the
// Authorization form from the credential, sends JSON, and validates every
// answer against its record. Callers that need their own failures (the app's
// "offline" error, a test's strict reading of refusals) pass them in.
import { z } from 'zod';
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
  type RoomMe,
  type SignInBody,
  type TicketResult,
} from './contracts.ts';
import { ACCOUNT_PREFIX, authorization, base } from './credential.ts';
import { statusError } from './errors.ts';
import { aiMethods } from './ai-client.ts';
import { MEETING, PATHS, aiPath, meetingPath, meetingsPath, type MeetingRoute } from './routes.ts';

export type Fetch = typeof globalThis.fetch;

/** Removes one trailing "/" so that paths can be appended as they are. */
export function trimBase(base: string): string {
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

/** An answer with a status outside 200 to 299. */
export interface Refusal {
  path: string;
  status: number;
  /** The body as it came. */
  text: string;
  /** The body read as JSON; null when it was empty or not JSON. */
  body: unknown;
}

export interface RoomClientOptions {
  /** The transport; by default the global fetch, looked up at call time. */
  fetch?: Fetch | undefined;
  /** What a request that got no answer fails with; by default the transport's own failure. */
  noAnswer?: (failure: unknown, request: { path: string; url: string }) => unknown;
  /** What a refusal fails with; by default an ApiError read leniently from its body. */
  refusal?: (answer: Refusal) => unknown;
}

export interface SendOptions {
  /** By default POST when a body is given and GET when not. */
  method?: string;
  /** Sent as the Authorization header when present and not empty. */
  credential?: string | null | undefined;
  /** Any JSON value; sent as JSON when given. */
  body?: unknown;
  /** A body sent as it is, for requests that the records would refuse. */
  text?: string | undefined;
  /** Extra headers; the credential's Authorization wins over one given here. */
  headers?: Record<string, string> | undefined;
  cache?: RequestCache;
  keepalive?: boolean;
}

export interface AiFetchOptions {
  method?: string;
  /** Any JSON value; sent as JSON when given. */
  body?: unknown;
  /** Lets the request finish after the page that sent it has gone. */
  keepalive?: boolean;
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

const throwAsIs = (failure: unknown): unknown => failure;

const lenient = ({ status, body }: Refusal): unknown => statusError(status, body);

/** A client of the room service at `baseUrl`. */
export function createRoomClient(baseUrl: string, options: RoomClientOptions = {}) {
  const root = trimBase(baseUrl);
  const { fetch: fetchImpl, noAnswer = throwAsIs, refusal = lenient } = options;
  const doFetch: Fetch = (input, init) => (fetchImpl ?? globalThis.fetch)(input, init);

  function prepare(path: string, o: SendOptions): RequestInit {
    const hasBody = o.body !== undefined || o.text !== undefined;
    const headers: Record<string, string> = { ...o.headers };
    if (hasBody) headers['content-type'] ??= 'application/json';
    if (o.credential) headers.authorization = authorization(o.credential);
    const init: RequestInit = { method: o.method ?? (hasBody ? 'POST' : 'GET'), headers };
    if (o.body !== undefined) init.body = JSON.stringify(o.body);
    else if (o.text !== undefined) init.body = o.text;
    if (o.cache !== undefined) init.cache = o.cache;
    if (o.keepalive !== undefined) init.keepalive = o.keepalive;
    return init;
  }

  /** One request as it is: no status mapping, no parsing, no failure of its own. */
  function send(path: string, o: SendOptions = {}): Promise<Response> {
    return doFetch(root + path, prepare(path, o));
  }

  /** Sends `init` to `path`; an answer in 200 to 299 is handed to `parse`, anything else fails. */
  async function answer<T>(
    path: string,
    init: RequestInit,
    parse: (body: unknown) => T,
  ): Promise<T> {
    const url = root + path;
    let res: Response;
    try {
      res = await doFetch(url, init);
    } catch (failure) {
      throw noAnswer(failure, { path, url });
    }

    let text = '';
    try {
      text = await res.text();
    } catch {
      // An answer whose body broke off reads as no body.
    }
    const data = readJson(text);
    if (res.status < 200 || res.status > 299) {
      throw refusal({ path, status: res.status, text, body: data });
    }
    return parse(data);
  }

  /** One request whose answer must be in 200 to 299 and is handed to `parse`. */
  async function call<T>(
    path: string,
    parse: (body: unknown) => T,
    credential?: string | null,
    body?: unknown,
  ): Promise<T> {
    return answer(path, prepare(path, { credential, body }), parse);
  }

  const aiOptions = (credential: string, o: AiFetchOptions): SendOptions => ({
    method: o.method,
    headers: { authorization: authorization(credential) },
    body: o.body,
    cache: 'no-store',
    ...(o.keepalive === undefined ? {} : { keepalive: o.keepalive }),
  });

  const meeting = (credential: string, code: string, route: MeetingRoute) =>
    meetingPath(base(credential), code, route);

  return {
    baseUrl: root,
    call,
    send,

    enrol: (body: EnrolBody): Promise<EnrolResult> =>
      call(PATHS.enrol, parseEnrolResult, undefined, encodeEnrolBody(body)),

    me: (credential: string): Promise<RoomMe> => call(PATHS.roomMe, parseRoomMe, credential),

    heartbeat: (
      credential: string,
      appVersion: string,
      inCall: boolean,
    ): Promise<HeartbeatResult> =>
      call(
        PATHS.heartbeat,
        parseHeartbeatResult,
        credential,
        encodeHeartbeatBody({ appVersion, inCall }),
      ),

    /** Starts a meeting; the new meeting's code. */
    start: async (credential: string, title = ''): Promise<string> =>
      call(
        meetingsPath(base(credential)),
        (b) => parseWith('start answer', StartAnswer, b).code,
        credential,
        encodeStartBody({ title }),
      ),

    join: (credential: string, code: string): Promise<JoinResult> =>
      call(meeting(credential, code, MEETING.join), parseJoinResult, credential, {}),

    ticket: (credential: string, code: string): Promise<TicketResult> =>
      call(meeting(credential, code, MEETING.ticket), parseTicketResult, credential, {}),

    lock: (credential: string, code: string, locked: boolean): Promise<unknown> =>
      call(meeting(credential, code, MEETING.lock), asIs, credential, encodeLockBody({ locked })),

    leave: (credential: string, code: string): Promise<unknown> =>
      call(meeting(credential, code, MEETING.leave), asIs, credential, {}),

    end: (credential: string, code: string): Promise<unknown> =>
      call(meeting(credential, code, MEETING.end), asIs, credential, {}),

    /** Signs in; the account credential ("acct:" + token) to store. */
    signIn: async (body: SignInBody): Promise<string> => {
      const result = await call(PATHS.signIn, parseSignInResult, undefined, encodeSignInBody(body));
      return ACCOUNT_PREFIX + result.token;
    },

    signOut: (credential: string): Promise<unknown> => call(PATHS.signOut, asIs, credential, {}),

    personalMe: (credential: string): Promise<PersonalMe> =>
      call(PATHS.personalMe, parsePersonalMe, credential),

    /**
     * The raw request of the AI features to one meeting's AI routes: no status
     * mapping, no parsing; a transport failure surfaces as it is. The
     * Authorization header goes out whatever the credential.
     */
    aiFetch: (
      credential: string,
      code: string,
      path: string,
      o: AiFetchOptions = {},
    ): Promise<Response> =>
      send(meeting(credential, code, MEETING.ai) + path, aiOptions(credential, o)),

    ...aiMethods(async (credential, code, route, parse, o) =>
      answer(aiPath(base(credential), code, route), prepare('', aiOptions(credential, o)), parse),
    ),
  };
}

export type RoomClient = ReturnType<typeof createRoomClient>;
