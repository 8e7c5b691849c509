import { describe, expect, it } from 'vitest';
import { SpeechKeys, type SpeechGrant } from './speech-keys.ts';

const grant: SpeechGrant = {
  meetingCode: 'abc-defg-hij',
  participant: 'p1',
  features: { notes: true, captions: false, voice: false },
};

describe('SpeechKeys', () => {
  it('redeems a key once, then calls a replay used', () => {
    const keys = new SpeechKeys(() => 1000);
    const { key, expiresAt } = keys.mint(grant);
    expect(expiresAt).toBe(61_000);
    expect(keys.redeem(key)).toEqual({ ok: true, grant });
    expect(keys.redeem(key)).toEqual({ ok: false, reason: 'used' });
  });

  it.each([
    ['unknown key', 0, 'x'.repeat(43), 'unknown'],
    ['expired key', 60_000, null, 'expired'],
  ] as const)('refuses an %s', (_name, later, given, reason) => {
    let now = 0;
    const keys = new SpeechKeys(() => now);
    const { key } = keys.mint(grant);
    now = later;
    expect(keys.redeem(given ?? key)).toEqual({ ok: false, reason });
  });

  it('keeps its own copy of the grant', () => {
    const keys = new SpeechKeys(() => 0);
    const mine = structuredClone(grant);
    const { key } = keys.mint(mine);
    mine.features.captions = true;
    const r = keys.redeem(key);
    expect(r.ok && r.grant.features.captions).toBe(false);
  });
});
