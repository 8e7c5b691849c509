import type { IncomingMessage } from 'node:http';
import { ServiceError, unauthorized } from '../core/errors.ts';
import { sameText } from '../core/secrets.ts';
import type { Store } from '../core/store.ts';
import type { Authenticate } from './router.ts';

export interface AuthNeeds {
  store: Pick<Store, 'screenBySecret' | 'accountByToken'>;
  adminToken: string;
  now: () => number;
}

/** The `Authorization` header as scheme and value ("Device …", "Account …", "Admin …"). */
function credential(req: IncomingMessage): { scheme: string; value: string } {
  const header = req.headers.authorization ?? '';
  const space = header.indexOf(' ');
  return {
    scheme: space > 0 ? header.slice(0, space) : '',
    value: space > 0 ? header.slice(space + 1).trim() : '',
  };
}

/** The caller named by the `Authorization` header, as each guard demands it. */
export function authenticator({ store, adminToken, now }: AuthNeeds): Authenticate {
  const present = (value: string) => {
    if (!value) throw unauthorized('Sign in or enrol this screen first.');
  };
  return {
    none: () => undefined,
    admin: (req) => {
      const { scheme, value } = credential(req);
      if (scheme !== 'Admin' || !sameText(value, adminToken)) {
        throw new ServiceError(
          401,
          'unauthorized',
          'The administration token is missing or wrong.',
        );
      }
      return undefined;
    },
    screen: (req) => {
      const { scheme, value } = credential(req);
      present(value);
      const subject = scheme === 'Device' ? store.screenBySecret(value) : undefined;
      if (!subject) throw unauthorized('This screen was disconnected in Corvane.');
      return subject;
    },
    account: (req) => {
      const { scheme, value } = credential(req);
      present(value);
      const subject = scheme === 'Account' ? store.accountByToken(value, now()) : undefined;
      if (!subject) throw unauthorized('Your sign-in has ended. Sign in again.');
      return subject;
    },
  };
}
