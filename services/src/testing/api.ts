import { randomBytes } from 'node:crypto';
import {
  encodeEnrolBody,
  encodeHeartbeatBody,
  encodeLockBody,
  encodeSignInBody,
  encodeStartBody,
  parseEnrolResult,
  parseErrorBody,
  parseHeartbeatResult,
  parseJoinResult,
  parsePersonalMe,
  parseRoomMe,
  parseSignInResult,
  parseTicketResult,
  type EnrolResult,
  type HeartbeatResult,
  type JoinResult,
  type PersonalMe,
  type RoomMe,
  type SignInResult,
  type TicketResult,
} from '@corvane/rooms';

export const ACCOUNT_PREFIX = 'acct:';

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

/**
 * A client of the room service for tests, built on the shared records: every
 * answer is parsed by its record and every refusal by the error body, so an
 * answer the real client would refuse fails the test.
 */
export class RoomApi {
  constructor(readonly apiBase: string) {}

  static base(credential: string): '/v1/me' | '/v1/room' {
    return credential.startsWith(ACCOUNT_PREFIX) ? '/v1/me' : '/v1/room';
  }

  static authorization(credential: string): string {
    return credential.startsWith(ACCOUNT_PREFIX)
      ? `Account ${credential.slice(ACCOUNT_PREFIX.length)}`
      : `Device ${credential}`;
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
    const headers: Record<string, string> = { ...o.headers };
    if (o.credential) headers.authorization = RoomApi.authorization(o.credential);
    let body: string | undefined = o.rawBody;
    if (o.body !== undefined) body = JSON.stringify(o.body);
    if (body !== undefined) headers['content-type'] ??= 'application/json';
    const r = await fetch(`${this.apiBase}${path}`, { method, headers, body });
    const text = await r.text();
    let json: unknown;
    try {
      json = text ? JSON.parse(text) : null;
    } catch {
      json = null;
    }
    return { status: r.status, headers: r.headers, text, json };
  }

  private async call<T>(
    path: string,
    parse: (v: unknown) => T,
    credential?: string,
    body?: unknown,
  ): Promise<T> {
    const a = await this.raw(body === undefined ? 'GET' : 'POST', path, { credential, body });
    if (a.status < 200 || a.status > 299) {
      const e = parseErrorBody(a.json);
      throw new RoomApiError(a.status, e.error.code, e.error.message);
    }
    return parse(a.json);
  }

  enrol(code: string, installId = randomBytes(12).toString('base64url')): Promise<EnrolResult> {
    return this.call(
      '/v1/room/enrol',
      parseEnrolResult,
      undefined,
      encodeEnrolBody({ code, installId, platform: 'linux', appVersion: '0.3.0' }),
    );
  }

  me(secret: string): Promise<RoomMe> {
    return this.call('/v1/room/me', parseRoomMe, secret);
  }

  heartbeat(secret: string, appVersion = '0.3.0', inCall = false): Promise<HeartbeatResult> {
    return this.call(
      '/v1/room/heartbeat',
      parseHeartbeatResult,
      secret,
      encodeHeartbeatBody({ appVersion, inCall }),
    );
  }

  /** Signs in and gives the account credential ("acct:" and the token). */
  async signIn(email: string, password: string): Promise<string> {
    const r: SignInResult = await this.call(
      '/v1/me/sign-in',
      parseSignInResult,
      undefined,
      encodeSignInBody({ email, password, platform: 'linux', appVersion: '0.3.0' }),
    );
    return `${ACCOUNT_PREFIX}${r.token}`;
  }

  signOut(credential: string): Promise<unknown> {
    return this.call('/v1/me/sign-out', (v) => v, credential, {});
  }

  personalMe(credential: string): Promise<PersonalMe> {
    return this.call('/v1/me', parsePersonalMe, credential);
  }

  async start(credential: string, title = ''): Promise<string> {
    const r = await this.call(
      `${RoomApi.base(credential)}/meetings`,
      (v) => v as { code: string },
      credential,
      encodeStartBody({ title }),
    );
    return r.code;
  }

  join(credential: string, code: string): Promise<JoinResult> {
    return this.call(
      `${RoomApi.base(credential)}/meetings/${code}/join`,
      parseJoinResult,
      credential,
      {},
    );
  }

  ticket(credential: string, code: string): Promise<TicketResult> {
    return this.call(
      `${RoomApi.base(credential)}/meetings/${code}/board-ticket`,
      parseTicketResult,
      credential,
      {},
    );
  }

  lock(credential: string, code: string, locked: boolean): Promise<{ locked: boolean }> {
    return this.call(
      `${RoomApi.base(credential)}/meetings/${code}/board/lock`,
      (v) => v as { locked: boolean },
      credential,
      encodeLockBody({ locked }),
    );
  }

  leave(credential: string, code: string): Promise<{ left: boolean }> {
    return this.call(
      `${RoomApi.base(credential)}/meetings/${code}/leave`,
      (v) => v as { left: boolean },
      credential,
      {},
    );
  }

  end(credential: string, code: string): Promise<{ ended: boolean }> {
    return this.call(
      `${RoomApi.base(credential)}/meetings/${code}/end`,
      (v) => v as { ended: boolean },
      credential,
      {},
    );
  }
}
