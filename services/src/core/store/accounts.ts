import { randomUUID } from 'node:crypto';
import { ServiceError } from '../errors.ts';
import { checkPassword, digest, hashPassword, newToken, sameText } from '../secrets.ts';
import { row, type AccountRow, type AccountSubject } from './rows.ts';
import { Screens } from './screens.ts';

export const SESSION_LIFETIME_MS = 30 * 24 * 3_600_000;
const SIGN_IN_WINDOW_MS = 15 * 60_000;
const SIGN_IN_MAX_FAILURES = 10;

const ACCOUNT_COLUMNS = 'id, email, name, locale, workspace, plan, ai, minutes_cap, call_minutes';

/** People's accounts and their signed-in sessions. */
export class Accounts extends Screens {
  async createAccount(
    a: Omit<AccountRow, 'id' | 'email'> & { email: string; password: string },
  ): Promise<AccountRow> {
    const id = randomUUID();
    const hash = await hashPassword(a.password);
    this.db
      .prepare(
        `INSERT INTO accounts (id, email, name, locale, workspace, plan, ai, minutes_cap, call_minutes, password_hash)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      )
      .run(
        id,
        a.email.trim().toLowerCase(),
        a.name,
        a.locale,
        a.workspace,
        a.plan,
        a.ai,
        a.minutes_cap,
        a.call_minutes,
        hash,
      );
    return this.account(id)!;
  }

  account(id: string): AccountRow | undefined {
    return row<AccountRow>(
      this.db.prepare(`SELECT ${ACCOUNT_COLUMNS} FROM accounts WHERE id = ?`).get(id),
    );
  }

  accounts(): AccountRow[] {
    return this.db
      .prepare(`SELECT ${ACCOUNT_COLUMNS} FROM accounts ORDER BY email`)
      .all() as unknown as AccountRow[];
  }

  async signIn(
    body: { email: string; password: string; platform: string; appVersion: string },
    now: number,
  ): Promise<{ token: string; expiresAt: number }> {
    const email = body.email.trim().toLowerCase();
    this.db.prepare('DELETE FROM sign_in_failures WHERE at <= ?').run(now - SIGN_IN_WINDOW_MS);
    const failures = Number(
      (
        this.db
          .prepare('SELECT count(*) AS n FROM sign_in_failures WHERE email = ?')
          .get(email) as { n: number }
      ).n,
    );
    if (failures >= SIGN_IN_MAX_FAILURES) {
      throw new ServiceError(
        429,
        'too_many_attempts',
        'Too many sign-in attempts. Wait a few minutes and try again.',
      );
    }
    const found = row<{ id: string; password_hash: string }>(
      this.db.prepare('SELECT id, password_hash FROM accounts WHERE email = ?').get(email),
    );
    // Unknown addresses cost a hash too, so timing does not tell which exist.
    const ok = found
      ? await checkPassword(body.password, found.password_hash)
      : (await hashPassword(body.password), false);
    if (!found || !ok) {
      this.db.prepare('INSERT INTO sign_in_failures (email, at) VALUES (?, ?)').run(email, now);
      throw new ServiceError(
        401,
        'invalid_credentials',
        'The e-mail address or the password is not correct.',
      );
    }
    const token = newToken(32);
    const expiresAt = now + SESSION_LIFETIME_MS;
    this.db
      .prepare(
        'INSERT INTO sessions (token_digest, account_id, platform, app_version, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)',
      )
      .run(digest(token), found.id, body.platform, body.appVersion, now, expiresAt);
    return { token, expiresAt };
  }

  accountByToken(token: string, now: number): AccountSubject | undefined {
    const d = digest(token);
    const s = row<{
      token_digest: string;
      account_id: string;
      expires_at: number;
      revoked_at: number | null;
    }>(
      this.db
        .prepare(
          'SELECT token_digest, account_id, expires_at, revoked_at FROM sessions WHERE token_digest = ?',
        )
        .get(d),
    );
    if (!s || !sameText(s.token_digest, d) || s.revoked_at !== null || s.expires_at <= now)
      return undefined;
    const account = this.account(s.account_id);
    if (!account) return undefined;
    return { kind: 'account', id: account.id, account, tokenDigest: d };
  }

  signOut(tokenDigest: string, now: number): void {
    this.db
      .prepare('UPDATE sessions SET revoked_at = ? WHERE token_digest = ? AND revoked_at IS NULL')
      .run(now, tokenDigest);
  }
}
