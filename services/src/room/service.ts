import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { ACCOUNT_BASE, SCREEN_BASE } from '@corvane/rooms';
import { ServiceError } from '../core/errors.ts';
import type { Store } from '../core/store.ts';
import { AdminOps } from './admin.ts';
import { adminRoutes } from './admin-routes.ts';
import type { ServicesState } from './answers.ts';
import { authenticator } from './auth.ts';
import { BytesAnswer, corsHeaders, errorBody, sendBytes, sendJson } from './http.ts';
import { meetingRoutes } from './meeting-routes.ts';
import { removeFromCalls, startMeetingClock, type Boards, type Conference } from './meetings.ts';
import { pagesRoute, picturesRoute } from './pages.ts';
import { profileRoutes } from './profile-routes.ts';
import { Router, type Route } from './router.ts';

export type { Route, RouteContext } from './router.ts';
export { objectBody, validated } from './router.ts';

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

/** The room service over HTTP: the JSON routes, the web pages and the board pictures. */
export class RoomService {
  readonly server: Server;
  readonly admin: AdminOps;
  private readonly router: Router;
  private readonly now: () => number;
  private readonly log: (line: string) => void;
  private stopClock: (() => void) | undefined;

  constructor(private readonly o: RoomServiceOptions) {
    const { store, conference, boards, participantKey } = o;
    const now = (this.now = o.now ?? Date.now);
    const log = (this.log = o.log ?? (() => {}));
    this.admin = new AdminOps(store, conference, boards, now, (id) =>
      removeFromCalls(
        { store, conference, boards, participantKey, log },
        { kind: 'screen', id },
        now(),
      ),
    );
    this.router = new Router(authenticator({ store, adminToken: o.adminToken, now }));
    const services = (): ServicesState => ({
      video: conference.available ?? true,
      board: boards.available ?? true,
    });
    const meetings = {
      store,
      conference,
      boards,
      ticketKey: o.ticketKey,
      participantKey,
      siteRoot: o.siteRoot,
      log,
    };
    for (const r of [
      ...profileRoutes({ store, services }),
      ...meetingRoutes(meetings, SCREEN_BASE, 'screen'),
      ...meetingRoutes(meetings, ACCOUNT_BASE, 'account'),
      ...adminRoutes({ admin: this.admin }),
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
    this.router.add(route);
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

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const cors = corsHeaders(req.headers.origin);
    try {
      // The path as sent; a URL parser would read "//x" as a host name.
      const path = (req.url ?? '/').split(/[?#]/)[0] || '/';
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors);
        res.end();
        return;
      }
      if (await picturesRoute(req, res, path, cors)) return;
      if (await pagesRoute(req, res, path, this.o.store)) return;
      const answer = await this.router.dispatch(req, path, this.now);
      if (answer instanceof BytesAnswer) sendBytes(res, answer, cors);
      else sendJson(res, 200, answer, cors);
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
}
