import { startOfMonthUtc } from '../time.ts';
import { AiNotes } from './ai.ts';
import { row } from './rows.ts';

/** AI Voice minutes an account gets at the start of every month, unless the administrator set them. */
export const VOICE_MINUTES_PER_MONTH = 120;

/** Whether an account can speak through AI Voice, and how much of this month is left. */
export interface VoiceAccount {
  /** A voice is recorded for the account. */
  recorded: boolean;
  /** Milliseconds of spoken audio left this month; never below 0. */
  leftMs: number;
}

/**
 * Each account's recorded voice and its monthly allowance of AI Voice audio.
 * The stack's accounts stand for people who recorded their voice when they
 * signed up, so an account counts as recorded until the administrator says
 * otherwise. A month's allowance starts full and is spent by the length of
 * the audio made for the account's meetings.
 */
export class VoiceAccounts extends AiNotes {
  voiceOf(accountId: string, now: number): VoiceAccount {
    const voice = row<{ recorded: number }>(
      this.db.prepare('SELECT recorded FROM ai_voices WHERE account_id = ?').get(accountId),
    );
    return { recorded: (voice?.recorded ?? 1) === 1, leftMs: this.leftMs(accountId, now) };
  }

  setVoiceRecorded(accountId: string, recorded: boolean): void {
    this.db
      .prepare(
        `INSERT INTO ai_voices (account_id, recorded) VALUES (?, ?)
         ON CONFLICT(account_id) DO UPDATE SET recorded = excluded.recorded`,
      )
      .run(accountId, recorded ? 1 : 0);
  }

  /** Sets what is left of this month's allowance. */
  setVoiceMinutesLeft(accountId: string, minutes: number, now: number): void {
    this.putLeft(accountId, Math.max(0, Math.round(minutes * 60_000)), now);
  }

  /** Takes `ms` of audio off this month's allowance; what is left afterwards. */
  spendVoice(accountId: string, ms: number, now: number): number {
    return this.transaction(() => {
      const left = Math.max(0, this.leftMs(accountId, now) - Math.max(0, Math.ceil(ms)));
      this.putLeft(accountId, left, now);
      return left;
    });
  }

  private leftMs(accountId: string, now: number): number {
    const r = row<{ left_ms: number }>(
      this.db
        .prepare('SELECT left_ms FROM ai_voice_months WHERE account_id = ? AND month = ?')
        .get(accountId, startOfMonthUtc(now)),
    );
    return r?.left_ms ?? VOICE_MINUTES_PER_MONTH * 60_000;
  }

  private putLeft(accountId: string, leftMs: number, now: number): void {
    this.db
      .prepare(
        `INSERT INTO ai_voice_months (account_id, month, left_ms) VALUES (?, ?, ?)
         ON CONFLICT(account_id, month) DO UPDATE SET left_ms = excluded.left_ms`,
      )
      .run(accountId, startOfMonthUtc(now), leftMs);
  }
}
