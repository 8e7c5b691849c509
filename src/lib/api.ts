// The app's room service client: the shared client with this build's address,
// and the app's own reading of a request that got no answer (an "offline"
// ApiError with what the network layer said, and one console line for
// diagnosis, the only one the program writes).
import { ApiError, createRoomClient, type Fetch, type Platform, trimBase } from '@corvane/rooms';

export {
  ACCOUNT_PREFIX,
  ApiError,
  FALLBACK_MESSAGE,
  authorization,
  base,
  isAccount,
  isApiError,
  statusError,
  trimBase,
  type AiFetchOptions,
  type Fetch,
} from '@corvane/rooms';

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
// No answer

export const OFFLINE_MESSAGE = 'No connection to Corvane. Check the network and try again.';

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

function offline(failure: unknown, request: { path: string; url: string }): ApiError {
  console.error('[meet-room] request failed', request.path, failure);
  return new ApiError(0, 'offline', OFFLINE_MESSAGE, offlineDetail(failure, request.url));
}

// ---------------------------------------------------------------------------
// The client

/**
 * A client for the room service at `baseUrl`. `fetchImpl` defaults to the
 * page's own fetch, looked up at call time.
 */
export function createApi(baseUrl: string, fetchImpl?: Fetch) {
  return createRoomClient(baseUrl, { fetch: fetchImpl, noAnswer: offline });
}

export type Api = ReturnType<typeof createApi>;

/** The client of this build's room service. */
export const api: Api = createApi(API_BASE);

/** The client's raw AI request: {base}/meetings/{code}/ai + path, credential always, nothing cached. */
export type AiFetch = Api['aiFetch'];

/** `api.aiFetch`, for the AI features. */
export const aiFetch: AiFetch = api.aiFetch;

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
