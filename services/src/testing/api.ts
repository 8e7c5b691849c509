import { randomBytes } from 'node:crypto';
import {
  createRoomClient,
  parseErrorBody,
  type EnrolResult,
  type HeartbeatResult,
  type JoinResult,
  type PersonalMe,
  type RoomClient,
  type RoomMe,
  type TicketResult,
} from '@corvane/rooms';

export { ACCOUNT_PREFIX } from '@corvane/rooms';

/** A refusal by the room service; its body was a valid error body. */
export class RoomApiError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(message);
    this.name = 'RoomApiError';
  }
}

export interface RawAnswer {
  status: number;
  headers: Headers;
  text: string;
  json: unknown;
}

function readJson(text: string): unknown {
  try {
    return text ? (JSON.parse(text) as unknown) : null;
  } catch {
    return null;
  }
}

/**
 * A client of the room service for tests: the shared client, except that a
 * refusal must carry a valid error body, so an answer the real client would
 * refuse, or a refusal without its body, fails the test.
 */
export class RoomApi {
  readonly client: RoomClient;

  constructor(readonly apiBase: string) {
    this.client = createRoomClient(apiBase, {
      refusal: ({ status, body }) => {
        const e = parseErrorBody(body);
        return new RoomApiError(status, e.error.code, e.error.message);
      },
    });
  }

  /** One request as it is, for tests of bad input: nothing is parsed. */
  async raw(
    method: string,
    path: string,
    o: {
      credential?: string;
      body?: unknown;
      rawBody?: string;
      headers?: Record<string, string>;
    } = {},
  ): Promise<RawAnswer> {
    const r = await this.client.send(path, {
      method,
      credential: o.credential,
      body: o.body,
      text: o.rawBody,
      headers: o.headers,
    });
    const text = await r.text();
    return { status: r.status, headers: r.headers, text, json: readJson(text) };
  }

  enrol(code: string, installId = randomBytes(12).toString('base64url')): Promise<EnrolResult> {
    return this.client.enrol({ code, installId, platform: 'linux', appVersion: '0.3.0' });
  }

  me(secret: string): Promise<RoomMe> {
    return this.client.me(secret);
  }

  heartbeat(secret: string, appVersion = '0.3.0', inCall = false): Promise<HeartbeatResult> {
    return this.client.heartbeat(secret, appVersion, inCall);
  }

  /** Signs in and gives the account credential ("acct:" and the token). */
  signIn(email: string, password: string): Promise<string> {
    return this.client.signIn({ email, password, platform: 'linux', appVersion: '0.3.0' });
  }

  signOut(credential: string): Promise<unknown> {
    return this.client.signOut(credential);
  }

  personalMe(credential: string): Promise<PersonalMe> {
    return this.client.personalMe(credential);
  }

  start(credential: string, title = ''): Promise<string> {
    return this.client.start(credential, title);
  }

  join(credential: string, code: string): Promise<JoinResult> {
    return this.client.join(credential, code);
  }

  ticket(credential: string, code: string): Promise<TicketResult> {
    return this.client.ticket(credential, code);
  }

  lock(credential: string, code: string, locked: boolean): Promise<{ locked: boolean }> {
    return this.client.lock(credential, code, locked) as Promise<{ locked: boolean }>;
  }

  leave(credential: string, code: string): Promise<{ left: boolean }> {
    return this.client.leave(credential, code) as Promise<{ left: boolean }>;
  }

  end(credential: string, code: string): Promise<{ ended: boolean }> {
    return this.client.end(credential, code) as Promise<{ ended: boolean }>;
  }
}
