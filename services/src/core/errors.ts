/** A refusal that the room service turns into the error body with its status. */
export class ServiceError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(message);
    this.name = 'ServiceError';
  }
}

export const notFound = (message = 'There is no meeting with this code.') =>
  new ServiceError(404, 'meeting_not_found', message);
export const unauthorized = (message = 'Sign in again to continue.') =>
  new ServiceError(401, 'unauthorized', message);
export const forbidden = (code: string, message: string) => new ServiceError(403, code, message);
