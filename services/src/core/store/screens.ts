import { randomUUID } from 'node:crypto';
import { ServiceError } from '../errors.ts';
import { canonicalEnrolCode, digest, newEnrolCode, newToken, sameText } from '../secrets.ts';
import { Directory } from './directory.ts';
import {
  row,
  type RoomRow,
  type ScreenListing,
  type ScreenRow,
  type ScreenSubject,
} from './rows.ts';

export const ENROL_CODE_LIFETIME_MS = 10 * 60_000;

const SCREEN_COLUMNS =
  'id, room_id, install_id, platform, app_version, enrolled_at, revoked_at, last_seen_at, in_call, moves';

/** Screen codes and the screens enrolled with them. */
export class Screens extends Directory {
  mintEnrolCode(roomId: string, now: number): { code: string; expiresAt: number; room: RoomRow } {
    const room = this.room(roomId);
    if (!room) throw new ServiceError(404, 'room_not_found', 'There is no such room.');
    // Codes are short, so a clash with a live one is possible: draw again.
    for (;;) {
      const code = newEnrolCode();
      const key = canonicalEnrolCode(code);
      const taken = this.db.prepare('SELECT 1 FROM enrol_codes WHERE code = ?').get(key);
      if (taken) continue;
      const expiresAt = now + ENROL_CODE_LIFETIME_MS;
      this.db
        .prepare(
          'INSERT INTO enrol_codes (code, room_id, created_at, expires_at) VALUES (?, ?, ?, ?)',
        )
        .run(key, roomId, now, expiresAt);
      return { code, expiresAt, room };
    }
  }

  async enrol(
    body: { code: string; installId: string; platform: string; appVersion: string },
    now: number,
  ): Promise<{ deviceId: string; secret: string }> {
    const refused = new ServiceError(
      400,
      'invalid_code',
      'This screen code is not valid. Ask your administrator for a new one.',
    );
    return this.transaction(() => {
      const code = row<{ room_id: string; expires_at: number; used_at: number | null }>(
        this.db
          .prepare('SELECT room_id, expires_at, used_at FROM enrol_codes WHERE code = ?')
          .get(canonicalEnrolCode(body.code)),
      );
      if (!code || code.used_at !== null) throw refused;
      if (code.expires_at <= now) {
        throw new ServiceError(
          400,
          'code_expired',
          'This screen code has expired. Ask your administrator for a new one.',
        );
      }
      const room = this.room(code.room_id);
      const company = room && this.company(room.company_id);
      if (!room || !company) throw refused;

      // One installation is one screen: enrolling again replaces its former identity.
      const previous = this.db
        .prepare(
          'SELECT screens.id, screens.room_id, screens.moves FROM screens WHERE install_id = ? AND revoked_at IS NULL',
        )
        .all(body.installId) as unknown as { id: string; room_id: string; moves: number }[];
      let moves = 0;
      for (const p of previous) {
        moves = Math.max(moves, p.moves + (p.room_id === room.id ? 0 : 1));
        this.db.prepare('UPDATE screens SET revoked_at = ? WHERE id = ?').run(now, p.id);
      }
      const used = this.screensUsed(company.id);
      if (used >= company.screens_limit) {
        throw new ServiceError(
          403,
          'screen_limit',
          'Your company has connected all the screens its plan allows. Disconnect one first.',
        );
      }
      const deviceId = randomUUID();
      const secret = newToken(32);
      this.db
        .prepare(
          `INSERT INTO screens (id, room_id, secret_digest, install_id, platform, app_version, enrolled_at, last_seen_at, moves)
           VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        )
        .run(
          deviceId,
          room.id,
          digest(secret),
          body.installId,
          body.platform,
          body.appVersion,
          now,
          now,
          moves,
        );
      this.db
        .prepare('UPDATE enrol_codes SET used_at = ?, used_by = ? WHERE code = ?')
        .run(now, deviceId, canonicalEnrolCode(body.code));
      return { deviceId, secret };
    });
  }

  screensUsed(companyId: string): number {
    const r = this.db
      .prepare(
        'SELECT count(*) AS n FROM screens JOIN rooms ON rooms.id = screens.room_id WHERE rooms.company_id = ? AND screens.revoked_at IS NULL',
      )
      .get(companyId) as { n: number };
    return Number(r.n);
  }

  screenBySecret(secret: string): ScreenSubject | undefined {
    const d = digest(secret);
    const found = row<ScreenRow & { secret_digest: string }>(
      this.db
        .prepare(`SELECT ${SCREEN_COLUMNS}, secret_digest FROM screens WHERE secret_digest = ?`)
        .get(d),
    );
    if (!found || !sameText(found.secret_digest, d) || found.revoked_at !== null) return undefined;
    const room = this.room(found.room_id);
    const company = room && this.company(room.company_id);
    if (!room || !company) return undefined;
    const { secret_digest: _omit, ...screen } = found;
    return { kind: 'screen', id: screen.id, screen, room, company };
  }

  screen(id: string): ScreenRow | undefined {
    return row<ScreenRow>(
      this.db.prepare(`SELECT ${SCREEN_COLUMNS} FROM screens WHERE id = ?`).get(id),
    );
  }

  /** Disconnects a screen: its secret stops working at once. */
  revokeScreen(id: string, now: number): boolean {
    return (
      Number(
        this.db
          .prepare('UPDATE screens SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL')
          .run(now, id).changes,
      ) > 0
    );
  }

  heartbeat(screenId: string, appVersion: string, inCall: boolean, now: number): void {
    this.db
      .prepare('UPDATE screens SET app_version = ?, in_call = ?, last_seen_at = ? WHERE id = ?')
      .run(appVersion, inCall ? 1 : 0, now, screenId);
  }

  listScreens(): ScreenListing[] {
    return this.db
      .prepare(
        `SELECT ${SCREEN_COLUMNS.split(', ')
          .map((c) => `screens.${c}`)
          .join(', ')}, rooms.name AS room_name, companies.name AS company_name
         FROM screens JOIN rooms ON rooms.id = screens.room_id JOIN companies ON companies.id = rooms.company_id
         ORDER BY screens.revoked_at IS NOT NULL, companies.name, rooms.name, screens.enrolled_at`,
      )
      .all() as unknown as ScreenListing[];
  }
}
