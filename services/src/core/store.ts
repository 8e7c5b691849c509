import { row } from './store/rows.ts';
import { VoiceAccounts } from './store/voice.ts';

export type {
  AccountRow,
  AccountSubject,
  CompanyRow,
  MeetingRow,
  MeetingState,
  RoomRow,
  ScreenListing,
  ScreenRow,
  ScreenSubject,
  Subject,
  SubjectKey,
} from './store/rows.ts';
export { ENROL_CODE_LIFETIME_MS } from './store/screens.ts';
export { SESSION_LIFETIME_MS } from './store/accounts.ts';
export type { NewMeeting } from './store/meetings.ts';
export { SCREEN_MEETING_MINUTES } from './store/calls.ts';
export type { AiRow, AiSwitch, ConsentAnswer, ConsentFeature, DraftedNotes } from './store/ai.ts';
export { VOICE_MINUTES_PER_MONTH, type VoiceAccount } from './store/voice.ts';

/**
 * All state of the room service, over one SQLite database. Callers see one
 * object; its operations are written in layers by concern under `store/`,
 * each building on the ones below it: directory (settings, companies, rooms),
 * screens, accounts, meetings, calls, the meetings' AI, the accounts' AI
 * Voice allowance, and here the board documents.
 */
export class Store extends VoiceAccounts {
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
