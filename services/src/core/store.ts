import { randomUUID } from 'node:crypto';
import type { DatabaseSync } from 'node:sqlite';
import { inTransaction } from './db.ts';
import { ServiceError, notFound, unauthorized } from './errors.ts';
import {
  canonicalEnrolCode,
  checkPassword,
  digest,
  hashPassword,
  newEnrolCode,
  newMeetingCode,
  newToken,
  sameText,
} from './secrets.ts';
import { dayBounds, startOfMonthUtc } from './time.ts';

export const ENROL_CODE_LIFETIME_MS = 10 * 60_000;
export const SESSION_LIFETIME_MS = 30 * 24 * 3_600_000;
/** Length of a meeting started from a screen, when nothing else says. */
export const SCREEN_MEETING_MINUTES = 60;
const SIGN_IN_WINDOW_MS = 15 * 60_000;
const SIGN_IN_MAX_FAILURES = 10;

export type MeetingState = 'scheduled' | 'live' | 'ended';

export interface RoomRow {
  id: string;
  company_id: string;
  name: string;
  address: string;
  timezone: string;
  locale: string;
}

export interface CompanyRow {
  id: string;
  name: string;
  screens_limit: number;
  minutes_per_screen: number;
}

export interface ScreenRow {
  id: string;
  room_id: string;
  install_id: string;
  platform: string;
  app_version: string;
  enrolled_at: number;
  revoked_at: number | null;
  last_seen_at: number | null;
  in_call: number;
  moves: number;
}

export interface AccountRow {
  id: string;
  email: string;
  name: string;
  locale: string;
  workspace: string;
  plan: string;
  ai: number;
  minutes_cap: number;
  call_minutes: number;
}

export interface MeetingRow {
  id: string;
  code: string;
  title: string;
  room_id: string | null;
  account_id: string | null;
  starts_at: number | null;
  duration_min: number;
  state: MeetingState;
  host_kind: string | null;
  host_id: string | null;
  locked: number;
  started_at: number | null;
  ends_at: number | null;
  ended_at: number | null;
  created_at: number;
  demo: number;
}

/** Who is calling: an enrolled screen or a signed-in account. */
export type Subject =
  | { kind: 'screen'; id: string; screen: ScreenRow; room: RoomRow; company: CompanyRow }
  | { kind: 'account'; id: string; account: AccountRow; tokenDigest: string };

export interface ScreenListing extends ScreenRow {
  room_name: string;
  company_name: string;
}

const SCREEN_COLUMNS =
  'id, room_id, install_id, platform, app_version, enrolled_at, revoked_at, last_seen_at, in_call, moves';
const ACCOUNT_COLUMNS = 'id, email, name, locale, workspace, plan, ai, minutes_cap, call_minutes';

function row<T>(value: unknown): T | undefined {
  return (value ?? undefined) as T | undefined;
}

/** All state of the room service, over one SQLite database. */
export class Store {
  constructor(readonly db: DatabaseSync) {}

  // ---- settings -------------------------------------------------------------

  getSetting(key: string): string | null {
    const r = row<{ value: string | null }>(
      this.db.prepare('SELECT value FROM settings WHERE key = ?').get(key),
    );
    return r?.value ?? null;
  }

  setSetting(key: string, value: string | null): void {
    this.db
      .prepare(
        'INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value',
      )
      .run(key, value);
  }

  latestVersion(): string | null {
    return this.getSetting('latest_version');
  }

  setLatestVersion(version: string | null): void {
    this.setSetting('latest_version', version && version.trim() ? version.trim() : null);
  }

  // ---- companies and rooms --------------------------------------------------

  room(id: string): RoomRow | undefined {
    return row<RoomRow>(this.db.prepare('SELECT * FROM rooms WHERE id = ?').get(id));
  }

  rooms(): (RoomRow & { company_name: string })[] {
    return this.db
      .prepare(
        'SELECT rooms.*, companies.name AS company_name FROM rooms JOIN companies ON companies.id = rooms.company_id ORDER BY companies.name, rooms.name',
      )
      .all() as unknown as (RoomRow & { company_name: string })[];
  }

  /** A room by id, or by name (case-insensitive) for people typing commands. */
  findRoom(idOrName: string): RoomRow | undefined {
    return (
      this.room(idOrName) ??
      row<RoomRow>(
        this.db.prepare('SELECT * FROM rooms WHERE lower(name) = lower(?)').get(idOrName.trim()),
      )
    );
  }

  company(id: string): CompanyRow | undefined {
    return row<CompanyRow>(this.db.prepare('SELECT * FROM companies WHERE id = ?').get(id));
  }

  // ---- screens --------------------------------------------------------------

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
    return inTransaction(this.db, () => {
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

  screenBySecret(secret: string): Subject | undefined {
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

  // ---- accounts -------------------------------------------------------------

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

  accountByToken(token: string, now: number): Subject | undefined {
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

  // ---- meetings -------------------------------------------------------------

  meetingByCode(code: string): MeetingRow | undefined {
    return row<MeetingRow>(this.db.prepare('SELECT * FROM meetings WHERE code = ?').get(code));
  }

  meetingById(id: string): MeetingRow | undefined {
    return row<MeetingRow>(this.db.prepare('SELECT * FROM meetings WHERE id = ?').get(id));
  }

  /** Today's meetings of a room in its own time zone: live ones first, then by start. */
  roomMeetings(room: RoomRow, now: number): MeetingRow[] {
    const [from, to] = dayBounds(room.timezone, now);
    return this.db
      .prepare(
        `SELECT * FROM meetings WHERE room_id = ? AND state != 'ended' AND (ends_at IS NULL OR ends_at > ?)
           AND (state = 'live' OR starts_at IS NULL OR (starts_at >= ? AND starts_at < ?))
         ORDER BY state != 'live', starts_at IS NULL, starts_at, created_at`,
      )
      .all(room.id, now, from, to) as unknown as MeetingRow[];
  }

  /** A person's calls from today on. */
  accountMeetings(account: AccountRow, now: number): MeetingRow[] {
    return this.db
      .prepare(
        `SELECT * FROM meetings WHERE account_id = ? AND state != 'ended' AND (ends_at IS NULL OR ends_at > ?)
           AND (state = 'live' OR starts_at IS NULL OR starts_at >= ?)
         ORDER BY state != 'live', starts_at IS NULL, starts_at, created_at LIMIT 50`,
      )
      .all(account.id, now, now - 12 * 3_600_000) as unknown as MeetingRow[];
  }

  insertMeeting(m: {
    title: string;
    roomId: string | null;
    accountId: string | null;
    startsAt: number | null;
    durationMin: number;
    state: MeetingState;
    host?: { kind: string; id: string } | null;
    startedAt?: number | null;
    endsAt?: number | null;
    demo?: boolean;
    now: number;
  }): MeetingRow {
    for (;;) {
      const code = newMeetingCode();
      if (this.meetingByCode(code)) continue;
      const id = randomUUID();
      this.db
        .prepare(
          `INSERT INTO meetings (id, code, title, room_id, account_id, starts_at, duration_min, state, host_kind, host_id,
             started_at, ends_at, created_at, demo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        )
        .run(
          id,
          code,
          m.title,
          m.roomId,
          m.accountId,
          m.startsAt,
          m.durationMin,
          m.state,
          m.host?.kind ?? null,
          m.host?.id ?? null,
          m.startedAt ?? null,
          m.endsAt ?? null,
          m.now,
          m.demo ? 1 : 0,
        );
      return this.meetingById(id)!;
    }
  }

  /** Minutes this subject spent in calls since the start of the month. */
  minutesUsed(kind: Subject['kind'], id: string, now: number): number {
    const r = this.db
      .prepare(
        `SELECT coalesce(sum(min(coalesce(left_at, ?), ?) - max(joined_at, ?)), 0) AS ms FROM participations
         WHERE kind = ? AND subject_id = ? AND coalesce(left_at, ?) > ?`,
      )
      .get(now, now, startOfMonthUtc(now), kind, id, now, startOfMonthUtc(now)) as { ms: number };
    return Math.ceil(Math.max(0, Number(r.ms)) / 60_000);
  }

  startMeeting(subject: Subject, title: string, now: number): MeetingRow {
    if (subject.kind === 'account') {
      const a = subject.account;
      if (this.minutesUsed('account', a.id, now) >= a.minutes_cap) {
        throw new ServiceError(403, 'minutes_used_up', "This month's video minutes are used up.");
      }
      return this.insertMeeting({
        title: title || `${a.name}'s meeting`,
        roomId: null,
        accountId: a.id,
        startsAt: now,
        durationMin: a.call_minutes,
        state: 'live',
        host: { kind: 'account', id: a.id },
        startedAt: now,
        endsAt: now + a.call_minutes * 60_000,
        now,
      });
    }
    const { room, company } = subject;
    if (this.minutesUsed('screen', subject.id, now) >= company.minutes_per_screen) {
      throw new ServiceError(
        403,
        'minutes_used_up',
        "This screen's call minutes for the month are used up.",
      );
    }
    return this.insertMeeting({
      title: title || `Meeting in ${room.name}`,
      roomId: room.id,
      accountId: null,
      startsAt: now,
      durationMin: SCREEN_MEETING_MINUTES,
      state: 'live',
      host: { kind: 'screen', id: subject.id },
      startedAt: now,
      endsAt: now + SCREEN_MEETING_MINUTES * 60_000,
      now,
    });
  }

  /** A meeting that can still be joined, or the fitting refusal. */
  openMeeting(code: string, now: number): MeetingRow {
    const m = this.meetingByCode(code);
    if (!m) throw notFound();
    if (m.state === 'ended' || (m.ends_at !== null && m.ends_at <= now)) {
      throw new ServiceError(410, 'meeting_ended', 'This meeting has ended.');
    }
    return m;
  }

  /**
   * Joins a subject to a meeting: whoever starts a meeting hosts it; a meeting
   * nobody started yet is started by its first participant.
   */
  join(
    code: string,
    subject: Subject,
    now: number,
  ): { meeting: MeetingRow; role: 'host' | 'guest' } {
    return inTransaction(this.db, () => {
      let m = this.openMeeting(code, now);
      if (m.host_kind === null) {
        const endsAt = m.ends_at ?? Math.max(now, m.starts_at ?? now) + m.duration_min * 60_000;
        this.db
          .prepare(
            "UPDATE meetings SET host_kind = ?, host_id = ?, state = 'live', started_at = coalesce(started_at, ?), ends_at = ? WHERE id = ?",
          )
          .run(subject.kind, subject.id, now, endsAt, m.id);
        m = this.meetingById(m.id)!;
      }
      this.db
        .prepare(
          'UPDATE participations SET left_at = ? WHERE meeting_id = ? AND kind = ? AND subject_id = ? AND left_at IS NULL',
        )
        .run(now, m.id, subject.kind, subject.id);
      this.db
        .prepare(
          'INSERT INTO participations (meeting_id, kind, subject_id, joined_at) VALUES (?, ?, ?, ?)',
        )
        .run(m.id, subject.kind, subject.id, now);
      const role = m.host_kind === subject.kind && m.host_id === subject.id ? 'host' : 'guest';
      return { meeting: m, role };
    });
  }

  roleOf(m: MeetingRow, subject: Subject): 'host' | 'guest' {
    return m.host_kind === subject.kind && m.host_id === subject.id ? 'host' : 'guest';
  }

  leave(m: MeetingRow, subject: Pick<Subject, 'kind' | 'id'>, now: number): boolean {
    return (
      Number(
        this.db
          .prepare(
            'UPDATE participations SET left_at = ? WHERE meeting_id = ? AND kind = ? AND subject_id = ? AND left_at IS NULL',
          )
          .run(now, m.id, subject.kind, subject.id).changes,
      ) > 0
    );
  }

  hasJoined(m: MeetingRow, kind: Subject['kind'], id: string): boolean {
    return !!this.db
      .prepare(
        'SELECT 1 FROM participations WHERE meeting_id = ? AND kind = ? AND subject_id = ? LIMIT 1',
      )
      .get(m.id, kind, id);
  }

  /** Open meetings in which the subject is present now. */
  meetingsWith(kind: Subject['kind'], id: string): MeetingRow[] {
    return this.db
      .prepare(
        `SELECT DISTINCT meetings.* FROM participations JOIN meetings ON meetings.id = participations.meeting_id
         WHERE participations.kind = ? AND participations.subject_id = ? AND participations.left_at IS NULL
           AND meetings.state != 'ended'`,
      )
      .all(kind, id) as unknown as MeetingRow[];
  }

  markEnded(m: MeetingRow, now: number): void {
    inTransaction(this.db, () => {
      this.db
        .prepare(
          "UPDATE meetings SET state = 'ended', ended_at = ? WHERE id = ? AND state != 'ended'",
        )
        .run(now, m.id);
      this.db
        .prepare('UPDATE participations SET left_at = ? WHERE meeting_id = ? AND left_at IS NULL')
        .run(now, m.id);
    });
  }

  setLocked(m: MeetingRow, locked: boolean): void {
    this.db.prepare('UPDATE meetings SET locked = ? WHERE id = ?').run(locked ? 1 : 0, m.id);
  }

  /** Live meetings whose time ran out. */
  overdueMeetings(now: number): MeetingRow[] {
    return this.db
      .prepare(
        "SELECT * FROM meetings WHERE state != 'ended' AND ends_at IS NOT NULL AND ends_at <= ?",
      )
      .all(now) as unknown as MeetingRow[];
  }

  liveMeetings(): MeetingRow[] {
    return this.db
      .prepare("SELECT * FROM meetings WHERE state != 'ended' ORDER BY state != 'live', starts_at")
      .all() as unknown as MeetingRow[];
  }

  // ---- board documents ------------------------------------------------------

  loadDocument(name: string): Uint8Array | undefined {
    const r = row<{ state: Uint8Array }>(
      this.db.prepare('SELECT state FROM board_documents WHERE name = ?').get(name),
    );
    return r?.state;
  }

  saveDocument(name: string, state: Uint8Array, now: number): void {
    this.db
      .prepare(
        'INSERT INTO board_documents (name, state, updated_at) VALUES (?, ?, ?) ON CONFLICT(name) DO UPDATE SET state = excluded.state, updated_at = excluded.updated_at',
      )
      .run(name, state, now);
  }
}

export function requireSubject(subject: Subject | undefined): Subject {
  if (!subject) throw unauthorized();
  return subject;
}
