import { randomUUID } from 'node:crypto';
import { ServiceError, notFound } from '../errors.ts';
import { newMeetingCode } from '../secrets.ts';
import { dayBounds } from '../time.ts';
import { Accounts } from './accounts.ts';
import { row, type AccountRow, type MeetingRow, type MeetingState, type RoomRow } from './rows.ts';

export interface NewMeeting {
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
}

/** Meetings as the calendar sees them: codes, times, state and the board lock. */
export class Meetings extends Accounts {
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

  /** Meetings made as demo data, whatever their state. */
  demoMeetings(): MeetingRow[] {
    return this.db
      .prepare('SELECT * FROM meetings WHERE demo = 1')
      .all() as unknown as MeetingRow[];
  }

  insertMeeting(m: NewMeeting): MeetingRow {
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

  /** Moves a planned meeting to another start. */
  reschedule(m: MeetingRow, startsAt: number): void {
    this.db.prepare('UPDATE meetings SET starts_at = ? WHERE id = ?').run(startsAt, m.id);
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
}
