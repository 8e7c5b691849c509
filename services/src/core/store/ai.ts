import type { TranscriptSegment } from '@corvane/rooms';
import { draftRecap, type SpokenSegment } from '../recap.ts';
import { Calls } from './calls.ts';
import { row, type MeetingRow, type SubjectKey } from './rows.ts';

export type AiSwitch = 'notes' | 'captions' | 'voice';
export type ConsentFeature = 'notes' | 'captions';
export type ConsentAnswer = 'yes' | 'no';

/** A meeting's AI switches; every meeting has one, all off until someone switches. */
export interface AiRow {
  notes_on: number;
  captions_on: number;
  voice_on: number;
  /** When AI Notes last went off; null while on or never switched. */
  notes_off_at: number | null;
  /** Goes up at every change, so the conference room's metadata changes with it. */
  revision: number;
}

export interface DraftedNotes {
  draftedAt: number;
  text: string;
}

const COLUMN: Record<AiSwitch, 'notes_on' | 'captions_on' | 'voice_on'> = {
  notes: 'notes_on',
  captions: 'captions_on',
  voice: 'voice_on',
};

const ALL_OFF: AiRow = {
  notes_on: 0,
  captions_on: 0,
  voice_on: 0,
  notes_off_at: null,
  revision: 0,
};

/** How the transcript names who spoke. */
function speakerOf(subject: SubjectKey): string {
  return `${subject.kind}:${subject.id}`;
}

/** The AI side of meetings: switches, consents, transcript segments and the notes drafted from them. */
export class AiNotes extends Calls {
  aiOf(m: MeetingRow): AiRow {
    const r = row<AiRow>(
      this.db
        .prepare(
          'SELECT notes_on, captions_on, voice_on, notes_off_at, revision FROM ai_meetings WHERE meeting_id = ?',
        )
        .get(m.id),
    );
    return r ?? { ...ALL_OFF };
  }

  /**
   * Switches one AI feature of a meeting. Switching AI Notes off drafts the
   * meeting's notes from everything transcribed so far, in the same step.
   */
  switchAi(
    m: MeetingRow,
    feature: AiSwitch,
    on: boolean,
    now: number,
  ): { ai: AiRow; changed: boolean } {
    return this.transaction(() => {
      const before = this.aiOf(m);
      const column = COLUMN[feature];
      if ((before[column] === 1) === on) return { ai: before, changed: false };
      const offAt = feature === 'notes' ? (on ? null : now) : before.notes_off_at;
      this.db
        .prepare(
          `INSERT INTO ai_meetings (meeting_id, ${column}, notes_off_at, revision) VALUES (?, ?, ?, 1)
           ON CONFLICT(meeting_id) DO UPDATE SET ${column} = excluded.${column},
             notes_off_at = excluded.notes_off_at, revision = revision + 1`,
        )
        .run(m.id, on ? 1 : 0, offAt);
      if (feature === 'notes' && !on) this.draftNotes(m, now);
      return { ai: this.aiOf(m), changed: true };
    });
  }

  /** A participant's own answer for one feature; null while it hasn't answered. */
  answerOf(m: MeetingRow, subject: SubjectKey, feature: ConsentFeature): ConsentAnswer | null {
    const r = row<{ answer: ConsentAnswer }>(
      this.db
        .prepare(
          'SELECT answer FROM ai_consents WHERE meeting_id = ? AND kind = ? AND subject_id = ? AND feature = ?',
        )
        .get(m.id, subject.kind, subject.id, feature),
    );
    return r?.answer ?? null;
  }

  setAnswer(
    m: MeetingRow,
    subject: SubjectKey,
    feature: ConsentFeature,
    answer: ConsentAnswer,
  ): void {
    this.db
      .prepare(
        `INSERT INTO ai_consents (meeting_id, kind, subject_id, feature, answer) VALUES (?, ?, ?, ?, ?)
         ON CONFLICT(meeting_id, kind, subject_id, feature) DO UPDATE SET answer = excluded.answer`,
      )
      .run(m.id, subject.kind, subject.id, feature, answer);
  }

  /**
   * Stores segments of one participant. A number already stored for that
   * participant is kept as it was (an upload repeated after a lost answer);
   * the count of segments that were new.
   */
  addSegments(
    m: MeetingRow,
    subject: SubjectKey,
    speaker: string,
    segments: readonly TranscriptSegment[],
    now: number,
  ): number {
    return this.transaction(() => {
      const insert = this.db.prepare(
        `INSERT INTO ai_segments (meeting_id, participant, seq, speaker, spoken_at, duration_ms, text, language, received_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(meeting_id, participant, seq) DO NOTHING`,
      );
      let added = 0;
      const who = speakerOf(subject);
      for (const s of segments) {
        const r = insert.run(
          m.id,
          who,
          s.seq,
          speaker,
          s.spokenAt,
          s.durationMs,
          s.text,
          s.language,
          now,
        );
        added += Number(r.changes);
      }
      return added;
    });
  }

  segmentsOf(m: MeetingRow): SpokenSegment[] {
    const rows = this.db
      .prepare(
        `SELECT participant, speaker, seq, spoken_at, duration_ms, text, language FROM ai_segments
         WHERE meeting_id = ? ORDER BY spoken_at, seq, participant`,
      )
      .all(m.id) as unknown as {
      participant: string;
      speaker: string;
      seq: number;
      spoken_at: number;
      duration_ms: number;
      text: string;
      language: string | null;
    }[];
    return rows.map((r) => ({
      participant: r.participant,
      speaker: r.speaker,
      seq: r.seq,
      spokenAt: r.spoken_at,
      durationMs: r.duration_ms,
      text: r.text,
      language: r.language,
    }));
  }

  /** Drafts (again) the meeting's notes from every stored segment. */
  draftNotes(m: MeetingRow, now: number): DraftedNotes {
    const text = draftRecap(m, this.segmentsOf(m), now);
    this.db
      .prepare(
        `INSERT INTO ai_notes (meeting_id, drafted_at, text) VALUES (?, ?, ?)
         ON CONFLICT(meeting_id) DO UPDATE SET drafted_at = excluded.drafted_at, text = excluded.text`,
      )
      .run(m.id, now, text);
    return { draftedAt: now, text };
  }

  notesOf(m: MeetingRow): DraftedNotes | undefined {
    const r = row<{ drafted_at: number; text: string }>(
      this.db.prepare('SELECT drafted_at, text FROM ai_notes WHERE meeting_id = ?').get(m.id),
    );
    return r && { draftedAt: r.drafted_at, text: r.text };
  }

  /** A meeting that ends with AI Notes on gets its notes as if the host had switched them off. */
  override markEnded(m: MeetingRow, now: number): void {
    super.markEnded(m, now);
    if (this.aiOf(m).notes_on === 1) this.switchAi(m, 'notes', false, now);
  }
}
