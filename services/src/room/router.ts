import type { IncomingMessage } from 'node:http';
import { isValidationError } from '@corvane/rooms';
import { ServiceError } from '../core/errors.ts';
import type { AccountSubject, ScreenSubject } from '../core/store.ts';
import { readJson } from './http.ts';

/**
 * What each guard lets through, and so what a route behind it knows about its
 * caller: a screen route always has its screen, an account route its account.
 */
export interface Subjects {
  none: undefined;
  admin: undefined;
  screen: ScreenSubject;
  account: AccountSubject;
}

/** Which credential a route wants. */
export type Guard = keyof Subjects;

export interface RouteContext<G extends Guard = Guard> {
  req: IncomingMessage;
  params: Record<string, string>;
  subject: Subjects[G];
  /** The JSON body; read lazily so GET routes never wait for one. */
  body: () => Promise<unknown>;
  now: number;
}

export interface GuardedRoute<G extends Guard> {
  method: 'GET' | 'POST';
  /** Path with ":name" segments, e.g. "/v1/room/meetings/:code/join". */
  path: string;
  guard: G;
  handle: (ctx: RouteContext<G>) => Promise<unknown>;
}

type RouteOf = { [G in Guard]: GuardedRoute<G> };

/** A route of any guard; its `guard` decides the type of the subject its handler gets. */
export type Route = RouteOf[Guard];

/** Checks a request's credential for each guard: the subject, or a thrown refusal. */
export type Authenticate = { [G in Guard]: (req: IncomingMessage) => Subjects[G] };

interface Compiled {
  method: string;
  pattern: RegExp;
  names: string[];
  run: (
    req: IncomingMessage,
    params: Record<string, string>,
    now: () => number,
  ) => Promise<unknown>;
}

function pattern(path: string): { pattern: RegExp; names: string[] } {
  const names: string[] = [];
  const source = path
    .split('/')
    .map((part) => {
      if (!part.startsWith(':')) return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      names.push(part.slice(1));
      return '([^/]+)';
    })
    .join('/');
  return { pattern: new RegExp(`^${source}$`), names };
}

/** A route ready to match, whose handler runs behind its own guard's check. */
function compile<G extends Guard>(route: RouteOf[G], authenticate: Authenticate): Compiled {
  const check = authenticate[route.guard];
  return {
    method: route.method,
    ...pattern(route.path),
    run: (req, params, now) => {
      const subject = check(req);
      let body: Promise<unknown> | undefined;
      return route.handle({
        req,
        params,
        subject,
        body: () => (body ??= readJson(req)),
        now: now(),
      });
    },
  };
}

const nothingHere = () => new ServiceError(404, 'not_found', 'There is nothing at this address.');

/** The JSON routes of the room service, matched in the order they were added. */
export class Router {
  private readonly routes: Compiled[] = [];

  constructor(private readonly authenticate: Authenticate) {}

  add(route: Route): void {
    this.routes.push(compile(route, this.authenticate));
  }

  /**
   * Answers a request with the first route whose path and method match: 404 when
   * no path matches, 405 when only the method is wrong.
   */
  async dispatch(req: IncomingMessage, path: string, now: () => number): Promise<unknown> {
    let pathMatched = false;
    for (const route of this.routes) {
      const m = route.pattern.exec(path);
      if (!m) continue;
      pathMatched = true;
      if (route.method !== req.method) continue;
      const params: Record<string, string> = {};
      try {
        route.names.forEach((n, i) => (params[n] = decodeURIComponent(m[i + 1] ?? '')));
      } catch {
        throw nothingHere();
      }
      return route.run(req, params, now);
    }
    if (pathMatched)
      throw new ServiceError(405, 'method_not_allowed', `${req.method} is not allowed here.`);
    throw nothingHere();
  }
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
