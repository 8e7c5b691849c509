import { AI, aiPath, base, type AiRoute } from '@corvane/rooms';
import { describe, expect, it } from 'vitest';
import { VOICE_MINUTES_PER_MONTH } from '../core/store.ts';
import { startLiveAiService } from '../testing/ai-live-service.ts';
import { probeAudio } from '../testing/audio.ts';
import { KEYS } from '../testing/room-service.ts';
import { MAX_PIECES } from '../voice/desk.ts';

const t = startLiveAiService();

const post = async (credential: string, code: string, route: AiRoute, body: unknown) =>
  (await t.api.raw('POST', aiPath(base(credential), code, route), { credential, body })).json;

const accountOf = (email: string) => t.store.accounts().find((a) => a.email === email)!.id;

/** A meeting with AI Voice on and its guest listening in `to`. */
async function voiceMeeting(to = 'es') {
  const m = await t.ownMeeting();
  await t.ai.setVoice(m.host, m.code, true);
  await post(m.guest, m.code, AI.voiceListen, { to });
  const say = (seq: number, text: string, lang: string | null = 'en') =>
    post(m.host, m.code, AI.voiceSaid, { seq, text, lang });
  return { ...m, say, account: accountOf(m.email) };
}

describe('pieces', () => {
  it('a piece is spoken in the listener’s language as Ogg/Opus, and its length is spent', async () => {
    const m = await voiceMeeting('es');
    expect(await m.say(10, 'Good morning, everyone. The meeting starts now.')).toEqual({
      accepted: true,
      stop: false,
    });
    const audio = await t.audio(m.guest, m.code, 10, 'es');
    expect(audio.status).toBe(200);
    expect(audio.type).toMatch(/^audio\/ogg/);
    const probed = await probeAudio(audio.bytes);
    expect(probed.codec).toBe('opus');
    expect(probed.durationMs).toBeGreaterThan(1000);

    const left = t.store.voiceOf(m.account, t.clock).leftMs;
    expect(VOICE_MINUTES_PER_MONTH * 60_000 - left).toBeGreaterThan(probed.durationMs - 200);
    expect(VOICE_MINUTES_PER_MONTH * 60_000 - left).toBeLessThan(probed.durationMs + 200);
    // Fetched again, the same audio, spent once.
    expect((await t.audio(m.guest, m.code, 10, 'es')).bytes).toEqual(audio.bytes);
    expect(t.store.voiceOf(m.account, t.clock).leftMs).toBe(left);
  });

  it('each number plays its own piece, whatever order they were posted in', async () => {
    const m = await voiceMeeting('de');
    await m.say(22, 'This second piece is a good deal longer than the first one was.');
    await m.say(21, 'Short.');
    const [first, second] = await Promise.all(
      [21, 22].map(async (seq) => probeAudio((await t.audio(m.guest, m.code, seq, 'de')).bytes)),
    );
    expect(first!.durationMs).toBeLessThan(second!.durationMs / 2);
  });

  it('keeps the newest pieces by number; a repeated number keeps its first words', async () => {
    const m = await voiceMeeting('es');
    await post(m.guest, m.code, AI.voiceListen, { to: null });
    for (let seq = 1; seq <= MAX_PIECES + 1; seq++) await m.say(100 + seq, `Piece ${seq}.`);
    expect(await m.say(100, 'Too old.')).toEqual({ accepted: false, stop: false });
    expect((await t.audio(m.guest, m.code, 101, 'es')).status).toBe(404);
    expect(await m.say(102, 'Other words.')).toEqual({ accepted: true, stop: false });
    const kept = await t.audio(m.guest, m.code, 102, 'es');
    expect(kept.status).toBe(200);
  });
});

describe('the host’s voice and minutes', () => {
  it.each([
    ['no_voice', 'no_voice', (id: string) => t.store.setVoiceRecorded(id, false)],
    ['no_minutes', 'plan_limit', (id: string) => t.store.setVoiceMinutesLeft(id, 0, t.clock)],
  ])('%s: the host is told, and switching on is refused with %s', async (reason, code, set) => {
    const m = await t.ownMeeting();
    set(accountOf(m.email));
    expect(await t.ai.hostVoice(m.host, m.code)).toMatchObject({ available: false, reason });
    const r = await t.api.raw('POST', aiPath('/v1/me', m.code, AI.voice), {
      credential: m.host,
      body: { on: true },
    });
    expect([r.status, r.json]).toMatchObject([403, { error: { code } }]);
  });

  it('a guest is not told the host’s minutes', async () => {
    const m = await t.ownMeeting();
    expect(await t.ai.hostVoice(m.guest, m.code)).toEqual({
      on: false,
      available: false,
      reason: 'not_host',
    });
  });

  it('the last minute spent switches AI Voice off: no new audio, and the host is told to stop', async () => {
    const m = await voiceMeeting('es');
    t.store.setVoiceMinutesLeft(m.account, 0.01, t.clock);
    await m.say(1, 'This piece takes the last of the minutes.');
    expect((await t.audio(m.guest, m.code, 1, 'es')).status).toBe(200);
    expect(t.store.voiceOf(m.account, t.clock).leftMs).toBe(0);
    expect((await t.ai.notesState(m.guest, m.code)).voice).toEqual({ on: false });

    const refused = await t.audio(m.guest, m.code, 1, 'de');
    expect(refused.status).toBe(403);
    expect(JSON.parse(refused.bytes.toString())).toMatchObject({ error: { code: 'plan_limit' } });
    expect(await m.say(2, 'Nobody hears this.')).toEqual({ accepted: false, stop: true });
    expect(await t.ai.hostVoice(m.host, m.code)).toMatchObject({
      reason: 'no_minutes',
      minutesLeft: 0,
    });
  });

  it('a host whose voice was removed mid-call is switched off at the next piece', async () => {
    const m = await voiceMeeting('es');
    t.store.setVoiceRecorded(m.account, false);
    expect(await m.say(1, 'Hello there.')).toEqual({ accepted: false, stop: true });
    expect((await t.ai.notesState(m.guest, m.code)).voice).toEqual({ on: false });
  });
});

describe('administration', () => {
  const admin = (path: string, body?: unknown) =>
    t.api.raw(body === undefined ? 'GET' : 'POST', path, {
      headers: { authorization: `Admin ${KEYS.adminToken}` },
      body,
    });

  it('records or removes a voice and sets the minutes left, which the host then reads', async () => {
    const m = await t.ownMeeting();
    const at = `/admin/accounts/${encodeURIComponent(m.email)}`;
    expect((await admin(`${at}/voice`, { recorded: false })).json).toMatchObject({
      recorded: false,
    });
    expect(await t.ai.hostVoice(m.host, m.code)).toMatchObject({ reason: 'no_voice' });
    await admin(`${at}/voice`, { recorded: true });
    expect((await admin(`${at}/voice-minutes`, { minutes: 7 })).json).toEqual({
      email: m.email,
      recorded: true,
      minutesLeft: 7,
    });
    expect(await t.ai.hostVoice(m.host, m.code)).toMatchObject({ available: true, minutesLeft: 7 });
  });

  it.each([
    ['voice', { recorded: 'yes' }, 422],
    ['voice', [], 422],
    ['voice-minutes', { minutes: -1 }, 422],
    ['voice-minutes', { minutes: 2.5 }, 422],
    ['voice-minutes', { minutes: 10_000_000 }, 422],
  ])('POST %s with %j is %i', async (route, body, status) => {
    const r = await admin(`/admin/accounts/maya%40corvane.test/${route}`, body);
    expect([r.status, r.json]).toMatchObject([status, { error: { code: 'invalid_body' } }]);
  });

  it('an unknown account is 404; without the administration token, 401', async () => {
    expect((await admin('/admin/accounts/nobody%40corvane.test/voice')).status).toBe(404);
    const r = await t.api.raw('POST', '/admin/accounts/maya%40corvane.test/voice', {
      body: { recorded: false },
    });
    expect(r.status).toBe(401);
  });
});
