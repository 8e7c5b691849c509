// The one error of room service calls, and how a refusal's body becomes one.
// The body is read leniently: a proxy's HTML page or a half-written body
// still has to reach the screen as something it can show.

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
