// The credential is one text of two kinds: a screen secret as the service
// handed it out, or "acct:" and an account's sign-in token. The prefix is
// stored with it, so the kind survives a restart.
import { ACCOUNT_BASE, SCREEN_BASE, type RouteBase } from './routes.ts';

export const ACCOUNT_PREFIX = 'acct:';

/** True for an account credential ("acct:" + token); everything else is a screen secret. */
export function isAccount(credential: string | null | undefined): boolean {
  return typeof credential === 'string' && credential.startsWith(ACCOUNT_PREFIX);
}

/** The route family of a credential. */
export function base(credential: string | null | undefined): RouteBase {
  return isAccount(credential) ? ACCOUNT_BASE : SCREEN_BASE;
}

/** What the credential carries without its kind: an account's token, or the screen secret. */
export function credentialToken(credential: string): string {
  return isAccount(credential) ? credential.slice(ACCOUNT_PREFIX.length) : credential;
}

/** The Authorization header value of a credential. */
export function authorization(credential: string): string {
  return isAccount(credential) ? `Account ${credentialToken(credential)}` : `Device ${credential}`;
}
