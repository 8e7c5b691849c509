import { ServiceError } from '../core/errors.ts';
import type { AdminOps } from './admin.ts';
import { objectBody, type Route } from './router.ts';

export interface AdminNeeds {
  admin: Pick<
    AdminOps,
    | 'rooms'
    | 'screens'
    | 'meetings'
    | 'mintCode'
    | 'disconnectScreen'
    | 'setLatestVersion'
    | 'endMeeting'
  >;
}

/** An optional text field of an administration body. */
function text(v: unknown, name: string): string | undefined {
  if (v === undefined || v === null) return undefined;
  if (typeof v !== 'string')
    throw new ServiceError(422, 'invalid_body', `Invalid body: ${name}: expected text`);
  return v;
}

/** Administration over HTTP, for the admin command while the stack runs. */
export function adminRoutes({ admin }: AdminNeeds): Route[] {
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
