import { digest, newToken } from './secrets.ts';

/** What the room service granted one speech connection: for whom, and which features. */
export interface SpeechGrant {
  meetingCode: string;
  participant: string;
  features: { notes: boolean; captions: boolean; voice: boolean };
}

export type Redeemed =
  { ok: true; grant: SpeechGrant } | { ok: false; reason: 'unknown' | 'used' | 'expired' };

export const SPEECH_KEY_LIFETIME_MS = 60_000;

/**
 * Temporary speech keys, minted by the room service and redeemed by the speech
 * service. A key opens one connection: the stream carries a meeting's words,
 * so a key seen in a log or replayed by someone else must open nothing. Only
 * digests are kept, and spent keys are remembered until they would have
 * expired so that a replay is told apart from a typo.
 */
export class SpeechKeys {
  private readonly live = new Map<string, { grant: SpeechGrant; expiresAt: number }>();
  private readonly spent = new Map<string, number>();

  constructor(
    private readonly now: () => number = Date.now,
    private readonly lifetimeMs = SPEECH_KEY_LIFETIME_MS,
  ) {}

  mint(grant: SpeechGrant): { key: string; expiresAt: number } {
    this.prune();
    const key = newToken(32);
    const expiresAt = this.now() + this.lifetimeMs;
    this.live.set(digest(key), { grant: structuredClone(grant), expiresAt });
    return { key, expiresAt };
  }

  redeem(key: string): Redeemed {
    const id = digest(key);
    const entry = this.live.get(id);
    if (!entry) return { ok: false, reason: this.spent.has(id) ? 'used' : 'unknown' };
    this.live.delete(id);
    if (entry.expiresAt <= this.now()) return { ok: false, reason: 'expired' };
    this.spent.set(id, entry.expiresAt);
    return { ok: true, grant: entry.grant };
  }

  private prune(): void {
    const now = this.now();
    for (const [id, e] of this.live) if (e.expiresAt <= now) this.live.delete(id);
    for (const [id, until] of this.spent) if (until <= now) this.spent.delete(id);
  }
}
