import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { AccessToken } from 'livekit-server-sdk';
import {
  MEET_CODE,
  isValidationError,
  parseEnrolBody,
  parseEnrolResult,
  parseHeartbeatBody,
  parseHeartbeatResult,
  parseJoinResult,
  parseLockBody,
  parsePersonalMe,
  parseRoomMe,
  parseSignInBody,
  parseSignInResult,
  parseStartBody,
  parseTicketResult,
  type RoomMeeting,
} from '@corvane/rooms';
import { ServiceError, forbidden, notFound, unauthorized } from '../core/errors.ts';
import { sameText } from '../core/secrets.ts';
import type { MeetingRow, Store, Subject } from '../core/store.ts';
import { issueTicket, participantId, participantToken } from '../core/tickets.ts';
import { iso } from '../core/time.ts';
import { AdminOps } from './admin.ts';
import { corsHeaders, errorBody, readJson, sendJson } from './http.ts';
import { endMeeting, startMeetingClock, type Boards, type Conference } from './meetings.ts';
import { pagesRoute, picturesRoute } from './pages.ts';

export interface RoomServiceOptions {
  store: Store;
  conference: Conference;
  boards: Boards;
  port: number;
  /** The web site's root, under which join links are made. */
  siteRoot: string;
  ticketKey: string;
  participantKey: string;
  adminToken: string;
  now?: () => number;
  log?: (line: string) => void;
  /** How often meetings past their end time are closed. */
  clockMs?: number;
  /** Further routes (the AI routes), served with the same credentials, errors and CORS. */
  routes?: Route[];
}

/** Which credential a route wants. */
type Guard = 'none' | 'screen' | 'account' | 'admin';

export interface RouteContext {
  req: IncomingMessage;
  params: Record<string, string>;
  subject: Subject | undefined;
  /** The JSON body; read lazily so GET routes never wait for one. */
  body: () => Promise<unknown>;
  now: number;
}

export interface Route {
  method: 'GET' | 'POST';
  /** Path with ":name" segments, e.g. "/v1/room/meetings/:code/join". */
  path: string;
  guard: Guard;
  handle: (ctx: RouteContext) => Promise<unknown>;
}

interface CompiledRoute extends Route {
  pattern: RegExp;
  names: string[];
}

function compile(route: Route): CompiledRoute {
  const names: string[] = [];
  const source = route.path
    .split('/')
    .map((part) => {
      if (!part.startsWith(':')) return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      names.push(part.slice(1));
      return '([^/]+)';
    })
    .join('/');
  return { ...route, pattern: new RegExp(`^${source}$`), names };
}

/** A refusal of a body that breaks its record: 422 with the broken fields named. */
export function validated<T>(parse: (v: unknown) => T, value: unknown): T {
  try {
    return parse(value);
  } catch (err) {
    if (!isValidationError(err)) throw err;
    const only = err.problems.length === 1 ? err.problems[0] : undefined;
    // A field whose rule carries a sentence for people (the screen code) is shown as that sentence.
    const message = only && /^[A-Z]/.test(only.message) ? only.message : err.message;
    throw new ServiceError(422, 'invalid_body', message);
  }
}

/** Bodies of routes that take an empty object: anything but an object is refused. */
export function objectBody(value: unknown): Record<string, unknown> {
  if (value === undefined) return {};
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new ServiceError(422, 'invalid_body', 'Invalid body: expected an object');
  }
  return value as Record<string, unknown>;
}

function meetingRecord(m: MeetingRow): RoomMeeting {
  return {
    code: m.code,
    title: m.title,
    startsAt: m.starts_at === null ? null : iso(m.starts_at),
    state: m.state === 'live' ? 'live' : 'scheduled',
  };
}

export class RoomService {
  readonly server: Server;
  readonly admin: AdminOps;
  private readonly routes: CompiledRoute[] = [];
  private readonly now: () => number;
  private readonly log: (line: string) => void;
  private stopClock: (() => void) | undefined;

  constructor(private readonly o: RoomServiceOptions) {
    this.now = o.now ?? Date.now;
    this.log = o.log ?? (() => {});
    this.admin = new AdminOps(o.store, o.conference, o.boards, this.now, (id) =>
      this.removeFromCalls('screen', id),
    );
    for (const r of [
      ...this.profileRoutes(),
      ...this.meetingRoutes('/v1/room', 'screen'),
      ...this.meetingRoutes('/v1/me', 'account'),
      ...this.adminRoutes(),
      ...(o.routes ?? []),
    ]) {
      this.addRoute(r);
    }
    this.server = createServer((req, res) => void this.handle(req, res));
    // Slow or stalled clients must not hold sockets for ever.
    this.server.requestTimeout = 30_000;
    this.server.headersTimeout = 15_000;
  }

  /** Later features (the AI routes) add their routes here. */
  addRoute(route: Route): void {
    this.routes.push(compile(route));
  }

  get port(): number {
    return (this.server.address() as AddressInfo).port;
  }

  get url(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  async start(): Promise<void> {
    await new Promise<void>((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.o.port, '127.0.0.1', () => {
        this.server.off('error', reject);
        resolve();
      });
    });
    this.stopClock = startMeetingClock(
      this.o.store,
      this.o.conference,
      this.o.boards,
      this.o.clockMs ?? 5000,
      this.now,
      this.log,
    );
  }

  async stop(): Promise<void> {
    this.stopClock?.();
    await new Promise<void>((resolve) => {
      this.server.close(() => resolve());
      this.server.closeAllConnections();
    });
  }

  /** Takes a subject out of every call it is in: conference room, board and minutes. */
  private async removeFromCalls(kind: Subject['kind'], id: string): Promise<void> {
    const now = this.now();
    for (const m of this.o.store.meetingsWith(kind, id)) {
      const pid = participantId(this.o.participantKey, m.id, kind, id);
      this.o.store.leave(m, { kind, id }, now);
      this.o.boards.closeParticipant?.(m.id, pid);
      try {
        await this.o.conference.removeParticipant?.(m.code, pid);
      } catch (err) {
        // Not in the conference room (any more): nothing to take out.
        this.log(`room service: could not remove ${pid} from ${m.code}: ${String(err)}`);
      }
    }
  }

  // ---- dispatch -------------------------------------------------------------

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const cors = corsHeaders(req.headers.origin);
    try {
      // The path as sent; a URL parser would read "//x" as a host name.
      const url = { pathname: (req.url ?? '/').split(/[?#]/)[0] || '/' };
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors);
        res.end();
        return;
      }
      if (await picturesRoute(req, res, url.pathname, cors)) return;
      if (await pagesRoute(req, res, url.pathname, this.o.store)) return;

      let pathMatched = false;
      for (const route of this.routes) {
        const m = route.pattern.exec(url.pathname);
        if (!m) continue;
        pathMatched = true;
        if (route.method !== req.method) continue;
        const params: Record<string, string> = {};
        try {
          route.names.forEach((n, i) => (params[n] = decodeURIComponent(m[i + 1] ?? '')));
        } catch {
          throw new ServiceError(404, 'not_found', 'There is nothing at this address.');
        }
        const subject = this.authenticate(req, route.guard);
        let body: Promise<unknown> | undefined;
        const result = await route.handle({
          req,
          params,
          subject,
          body: () => (body ??= readJson(req)),
          now: this.now(),
        });
        sendJson(res, 200, result, cors);
        return;
      }
      if (pathMatched)
        throw new ServiceError(405, 'method_not_allowed', `${req.method} is not allowed here.`);
      throw new ServiceError(404, 'not_found', 'There is nothing at this address.');
    } catch (err) {
      if (err instanceof ServiceError) {
        sendJson(res, err.status, errorBody(err.code, err.message), cors);
      } else {
        this.log(
          `room service: ${req.method} ${req.url} failed: ${err instanceof Error ? (err.stack ?? err.message) : String(err)}`,
        );
        sendJson(
          res,
          500,
          errorBody('internal', 'Something went wrong on our side. Try again.'),
          cors,
        );
      }
    }
  }

  /** The caller named by the `Authorization` header, as the route's guard demands. */
  private authenticate(req: IncomingMessage, guard: Guard): Subject | undefined {
    if (guard === 'none') return undefined;
    const header = req.headers.authorization ?? '';
    const space = header.indexOf(' ');
    const scheme = space > 0 ? header.slice(0, space) : '';
    const value = space > 0 ? header.slice(space + 1).trim() : '';
    if (guard === 'admin') {
      if (scheme !== 'Admin' || !sameText(value, this.o.adminToken)) {
        throw new ServiceError(
          401,
          'unauthorized',
          'The administration token is missing or wrong.',
        );
      }
      return undefined;
    }
    if (!value) throw unauthorized('Sign in or enrol this screen first.');
    const subject =
      guard === 'screen'
        ? scheme === 'Device'
          ? this.o.store.screenBySecret(value)
          : undefined
        : scheme === 'Account'
          ? this.o.store.accountByToken(value, this.now())
          : undefined;
    if (!subject) {
      throw guard === 'screen'
        ? unauthorized('This screen was disconnected in Corvane.')
        : unauthorized('Your sign-in has ended. Sign in again.');
    }
    return subject;
  }

  // ---- routes ---------------------------------------------------------------

  private profileRoutes(): Route[] {
    const store = this.o.store;
    return [
      {
        method: 'POST',
        path: '/v1/room/enrol',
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
        handle: async () => ({ ok: true, ...this.services() }),
      },
      {
        method: 'GET',
        path: '/v1/room/me',
        guard: 'screen',
        handle: async ({ subject, now }) => this.roomMe(subject!, now),
      },
      {
        method: 'POST',
        path: '/v1/room/heartbeat',
        guard: 'screen',
        handle: async ({ subject, body, now }) => {
          const b = validated(parseHeartbeatBody, await body());
          store.heartbeat(subject!.id, b.appVersion, b.inCall, now);
          return parseHeartbeatResult({
            ok: true,
            revoked: false,
            latestVersion: store.latestVersion(),
          });
        },
      },
      {
        method: 'POST',
        path: '/v1/me/sign-in',
        guard: 'none',
        handle: async ({ body, now }) => {
          const b = validated(parseSignInBody, await body());
          const s = await store.signIn(b, now);
          return parseSignInResult({ token: s.token, expiresAt: iso(s.expiresAt) });
        },
      },
      {
        method: 'POST',
        path: '/v1/me/sign-out',
        guard: 'account',
        handle: async ({ subject, now }) => {
          if (subject?.kind === 'account') store.signOut(subject.tokenDigest, now);
          return { ok: true };
        },
      },
      {
        method: 'GET',
        path: '/v1/me',
        guard: 'account',
        handle: async ({ subject, now }) => this.personalMe(subject!, now),
      },
    ];
  }

  private roomMe(subject: Subject, now: number) {
    if (subject.kind !== 'screen') throw unauthorized();
    const { screen, room, company } = subject;
    const store = this.o.store;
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
      services: this.services(),
    });
  }

  private personalMe(subject: Subject, now: number) {
    if (subject.kind !== 'account') throw unauthorized();
    const a = subject.account;
    return parsePersonalMe({
      user: { name: a.name, email: a.email, locale: a.locale },
      workspace: { name: a.workspace },
      plan: a.plan,
      ai: a.ai === 1,
      limits: {
        minutesUsed: this.o.store.minutesUsed('account', a.id, now),
        minutesCap: a.minutes_cap,
        callMinutes: a.call_minutes,
      },
      meetings: this.o.store.accountMeetings(a, now).map(meetingRecord),
      services: this.services(),
    });
  }

  private services() {
    return { video: this.o.conference.available ?? true, board: this.o.boards.available ?? true };
  }

  private displayName(subject: Subject): string {
    return subject.kind === 'screen' ? subject.room.name : subject.account.name;
  }

  private code(params: Record<string, string>): string {
    const code = params.code ?? '';
    if (!MEET_CODE.test(code)) throw notFound();
    return code;
  }

  private ticketFor(m: MeetingRow, subject: Subject, role: 'host' | 'guest', now: number): string {
    const pid = participantId(this.o.participantKey, m.id, subject.kind, subject.id);
    return issueTicket(this.o.ticketKey, { document: m.id, participant: pid, role }, now);
  }

  private async join(code: string, subject: Subject, now: number) {
    const { meeting: m, role } = this.o.store.join(code, subject, now);
    const pid = participantId(this.o.participantKey, m.id, subject.kind, subject.id);
    const endsAt = m.ends_at ?? now + m.duration_min * 60_000;
    const at = new AccessToken(this.o.conference.key, this.o.conference.secret, {
      identity: pid,
      name: this.displayName(subject),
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
      video: { url: this.o.conference.url, token: await at.toJwt() },
      participantToken: participantToken(this.o.participantKey, m.id, pid),
      board: {
        url: this.o.boards.url,
        document: m.id,
        ticket: this.ticketFor(m, subject, role, now),
        locked: m.locked === 1,
      },
      joinUrl: `${this.o.siteRoot.replace(/\/$/, '')}/meet/${m.code}`,
    });
  }

  private meetingRoutes(base: '/v1/room' | '/v1/me', guard: 'screen' | 'account'): Route[] {
    const store = this.o.store;
    const hostOnly = (m: MeetingRow, subject: Subject, what: string) => {
      if (store.roleOf(m, subject) !== 'host')
        throw forbidden('host_only', `Only the host can ${what}.`);
    };
    return [
      {
        method: 'POST',
        path: `${base}/meetings`,
        guard,
        handle: async ({ subject, body, now }) => {
          const b = validated(parseStartBody, await body());
          return { code: store.startMeeting(subject!, b.title, now).code };
        },
      },
      {
        method: 'POST',
        path: `${base}/meetings/:code/join`,
        guard,
        handle: async ({ subject, params, body, now }) => {
          objectBody(await body());
          return this.join(this.code(params), subject!, now);
        },
      },
      {
        method: 'POST',
        path: `${base}/meetings/:code/board-ticket`,
        guard,
        handle: async ({ subject, params, body, now }) => {
          objectBody(await body());
          const m = store.openMeeting(this.code(params), now);
          if (!store.hasJoined(m, subject!.kind, subject!.id))
            throw forbidden('not_joined', 'Join the meeting first.');
          const role = store.roleOf(m, subject!);
          return parseTicketResult({
            ticket: this.ticketFor(m, subject!, role, now),
            locked: m.locked === 1,
          });
        },
      },
      {
        method: 'POST',
        path: `${base}/meetings/:code/board/lock`,
        guard,
        handle: async ({ subject, params, body, now }) => {
          const b = validated(parseLockBody, await body());
          const m = store.openMeeting(this.code(params), now);
          hostOnly(m, subject!, 'lock the board');
          store.setLocked(m, b.locked);
          await this.o.boards.setLocked(m.id, b.locked);
          return { locked: b.locked };
        },
      },
      {
        method: 'POST',
        path: `${base}/meetings/:code/leave`,
        guard,
        handle: async ({ subject, params, body, now }) => {
          objectBody(await body());
          const m = store.meetingByCode(this.code(params));
          if (!m) throw notFound();
          store.leave(m, subject!, now);
          return { left: true };
        },
      },
      {
        method: 'POST',
        path: `${base}/meetings/:code/end`,
        guard,
        handle: async ({ subject, params, body, now }) => {
          objectBody(await body());
          const m = store.meetingByCode(this.code(params));
          if (!m) throw notFound();
          hostOnly(m, subject!, 'end the meeting for everyone');
          if (m.state !== 'ended')
            await endMeeting(store, this.o.conference, this.o.boards, m, now, this.log);
          return { ended: true };
        },
      },
    ];
  }

  /** Administration over HTTP, for the admin command while the stack runs. */
  private adminRoutes(): Route[] {
    const admin = this.admin;
    const text = (v: unknown, name: string): string | undefined => {
      if (v === undefined || v === null) return undefined;
      if (typeof v !== 'string')
        throw new ServiceError(422, 'invalid_body', `Invalid body: ${name}: expected text`);
      return v;
    };
    return [
      { method: 'GET', path: '/admin/rooms', guard: 'admin', handle: async () => admin.rooms() },
      {
        method: 'GET',
        path: '/admin/screens',
        guard: 'admin',
        handle: async () => admin.screens(),
      },
      {
        method: 'GET',
        path: '/admin/meetings',
        guard: 'admin',
        handle: async () => admin.meetings(),
      },
      {
        method: 'POST',
        path: '/admin/enrol-codes',
        guard: 'admin',
        handle: async ({ body }) => admin.mintCode(text(objectBody(await body()).room, 'room')),
      },
      {
        method: 'POST',
        path: '/admin/screens/:id/disconnect',
        guard: 'admin',
        handle: async ({ params }) => admin.disconnectScreen(params.id ?? ''),
      },
      {
        method: 'POST',
        path: '/admin/latest-version',
        guard: 'admin',
        handle: async ({ body }) =>
          admin.setLatestVersion(text(objectBody(await body()).version, 'version') ?? null),
      },
      {
        method: 'POST',
        path: '/admin/meetings/:code/end',
        guard: 'admin',
        handle: async ({ params }) => admin.endMeeting(params.code ?? ''),
      },
    ];
  }
}
