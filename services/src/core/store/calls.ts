import { ServiceError } from '../errors.ts';
import { startOfMonthUtc } from '../time.ts';
import type { Role } from '../tickets.ts';
import { Meetings } from './meetings.ts';
import type { MeetingRow, Subject, SubjectKey } from './rows.ts';

/** Length of a meeting started from a screen, when nothing else says. */
export const SCREEN_MEETING_MINUTES = 60;

/** Who is in which call, from when to when: hosts, participations and the minutes they use. */
export class Calls extends Meetings {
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

  /**
   * Joins a subject to a meeting: whoever starts a meeting hosts it; a meeting
   * nobody started yet is started by its first participant.
   */
  join(code: string, subject: Subject, now: number): { meeting: MeetingRow; role: Role } {
    return this.transaction(() => {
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
      // Joining again (a reconnect) closes the former stay, so minutes are never counted twice.
      this.closeParticipation(m, subject, now);
      this.db
        .prepare(
          'INSERT INTO participations (meeting_id, kind, subject_id, joined_at) VALUES (?, ?, ?, ?)',
        )
        .run(m.id, subject.kind, subject.id, now);
      return { meeting: m, role: this.roleOf(m, subject) };
    });
  }

  roleOf(m: MeetingRow, subject: SubjectKey): Role {
    return m.host_kind === subject.kind && m.host_id === subject.id ? 'host' : 'guest';
  }

  leave(m: MeetingRow, subject: SubjectKey, now: number): boolean {
    return this.closeParticipation(m, subject, now);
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
    this.transaction(() => {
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

  /** Ends the subject's open stay in a meeting; false when it had none. */
  private closeParticipation(m: MeetingRow, subject: SubjectKey, now: number): boolean {
    const changes = this.db
      .prepare(
        'UPDATE participations SET left_at = ? WHERE meeting_id = ? AND kind = ? AND subject_id = ? AND left_at IS NULL',
      )
      .run(now, m.id, subject.kind, subject.id).changes;
    return Number(changes) > 0;
  }
}
