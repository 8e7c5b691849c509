import { AI, aiPath, type NotesState } from '@corvane/rooms';
import { beforeAll, describe, expect, it } from 'vitest';
import { VOICE_MINUTES_PER_MONTH } from '../core/store.ts';
import { NO_AI_EMAIL, startAiService } from '../testing/ai-service.ts';
import { refusal } from '../testing/room-service.ts';

const t = startAiService();

type Switch = (credential: string, code: string, on: boolean) => Promise<NotesState>;

describe('switching', () => {
  it.each([
    ['AI Notes', (): Switch => t.ai.setNotes, (s: NotesState) => s.on],
    ['subtitles', (): Switch => t.ai.setCaptions, (s: NotesState) => s.captions?.on],
  ])('only the host switches %s; everyone then reads it', async (_name, setter, read) => {
    const set = setter();
    const { code, host, guest } = await t.mayaMeeting();
    expect(await refusal(set(guest, code, true))).toMatchObject({
      status: 403,
      code: 'host_only',
    });

    const state = await set(host, code, true);
    expect(read(state)).toBe(true);
    expect(state).toMatchObject({ isHost: true, enabled: true, configured: true });
    const seen = await t.ai.notesState(guest, code);
    expect(read(seen)).toBe(true);
    expect(seen.isHost).toBe(false);

    expect(read(await set(host, code, false))).toBe(false);
  });

  it('the host is counted in by its own switch; a guest is asked', async () => {
    const { code, host, guest } = await t.mayaMeeting();
    expect((await t.ai.notesState(host, code)).consent).toBeNull();
    await t.ai.setNotes(host, code, true);
    expect((await t.ai.notesState(host, code)).consent).toBe('yes');
    expect((await t.ai.notesState(guest, code)).consent).toBeNull();
    const answered = await t.ai.answerConsent(guest, code, { consent: 'no', feature: 'notes' });
    expect(answered).toMatchObject({ on: true, consent: 'no', captions: { consent: null } });
  });

  it.each([
    ['the free plan', 'jonas@corvane.test', 'plan_limit'],
    ['a paid plan without AI', NO_AI_EMAIL, 'feature_disabled'],
  ])('a meeting hosted on %s is refused with %s', async (_name, email, errorCode) => {
    const { code, host, guest } = await t.meeting(await t.signIn(email));
    expect(await t.ai.notesState(host, code)).toMatchObject({ enabled: false, configured: false });
    for (const attempt of [
      t.ai.setNotes(host, code, true),
      t.ai.setCaptions(host, code, true),
      t.ai.setVoice(host, code, true),
      t.ai.answerConsent(guest, code, { consent: 'yes', feature: 'notes' }),
    ]) {
      expect(await refusal(attempt)).toMatchObject({ status: 403, code: errorCode });
    }
    // Switching off is never refused.
    await expect(t.ai.setNotes(host, code, false)).resolves.toMatchObject({ on: false });
  });

  it('a company room has AI; a screen that never joined reads nothing', async () => {
    const screen = await t.newScreen('Spree');
    const code = await t.api.start(screen);
    await t.api.join(screen, code);
    expect(await t.ai.setNotes(screen, code, true)).toMatchObject({ on: true, enabled: true });
    const stranger = await t.newScreen('Spree');
    expect(await refusal(t.ai.notesState(stranger, code))).toMatchObject({ code: 'not_joined' });
  });

  it('every change raises the conference room metadata once; a repeat raises nothing', async () => {
    const { code, host } = await t.mayaMeeting();
    await t.ai.setNotes(host, code, true);
    await t.ai.setNotes(host, code, true);
    await t.ai.setCaptions(host, code, true);
    await t.ai.setNotes(host, code, false);
    expect(t.raised.filter((r) => r.room === code).map((r) => JSON.parse(r.metadata))).toEqual([
      { ai: { notes: true, captions: false, voice: false, revision: 1 } },
      { ai: { notes: true, captions: true, voice: false, revision: 2 } },
      { ai: { notes: false, captions: true, voice: false, revision: 3 } },
    ]);
  });

  it('an ended meeting can still be switched off, not on', async () => {
    const { code, host } = await t.mayaMeeting();
    await t.ai.setNotes(host, code, true);
    await t.api.end(host, code);
    expect(await refusal(t.ai.setCaptions(host, code, true))).toMatchObject({ status: 410 });
    // Ending drafted the notes and switched AI Notes off already.
    expect(await t.ai.setNotes(host, code, false)).toMatchObject({ on: false });
    expect(t.store.notesOf(t.store.meetingByCode(code)!)).toBeDefined();
  });
});

describe('AI Voice', () => {
  it('the host switches it and reads it; a guest is told it is not the host', async () => {
    const { code, host, guest } = await t.mayaMeeting();
    expect(await t.ai.hostVoice(host, code)).toEqual({
      on: false,
      available: true,
      reason: null,
      minutesLeft: VOICE_MINUTES_PER_MONTH,
    });
    expect(await t.ai.hostVoice(guest, code)).toMatchObject({
      available: false,
      reason: 'not_host',
    });
    expect(await refusal(t.ai.setVoice(guest, code, true))).toMatchObject({ code: 'host_only' });

    expect(await t.ai.setVoice(host, code, true)).toMatchObject({ on: true, available: true });
    expect((await t.ai.notesState(guest, code)).voice).toEqual({ on: true });
    expect(await t.ai.setVoice(host, code, false)).toMatchObject({ on: false });
  });

  it('is unavailable in a meeting without AI', async () => {
    const { code, host } = await t.meeting(await t.signIn('jonas@corvane.test'));
    expect(await t.ai.hostVoice(host, code)).toMatchObject({
      available: false,
      reason: 'unavailable',
    });
  });
});

describe('bodies', () => {
  let code = '';
  let host = '';
  beforeAll(async () => ({ code, host } = await t.mayaMeeting()));

  it.each([
    ['POST', AI.notes, { on: 'yes' }],
    ['POST', AI.notes, []],
    ['POST', AI.captions, {}],
    ['POST', AI.consent, { consent: 'maybe', feature: 'notes' }],
    ['POST', AI.consent, { consent: 'yes', feature: 'voice' }],
    ['POST', AI.consent, { consent: 'yes' }],
    ['POST', AI.key, 'text'],
    ['POST', AI.segments, { segments: [] }],
    ['POST', AI.voice, { on: 1 }],
  ] as const)('%s %s with %j is 422 with the error body', async (method, route, body) => {
    const r = await t.api.raw(method, aiPath('/v1/me', code, route), { credential: host, body });
    expect(r.status).toBe(422);
    expect(r.json).toMatchObject({ error: { code: 'invalid_body' } });
  });

  it('a body that is not JSON is refused as every route of the service refuses it', async () => {
    const r = await t.api.raw('POST', aiPath('/v1/me', code, AI.notes), {
      credential: host,
      rawBody: '{"on":',
    });
    expect(r.status).toBe(400);
    expect(r.json).toMatchObject({ error: { code: 'invalid_json' } });
  });

  it('a meeting code that cannot be one is 404', async () => {
    const r = await t.api.raw('GET', aiPath('/v1/me', 'NOT-A-CODE', AI.notes), {
      credential: host,
    });
    expect(r.status).toBe(404);
  });
});
