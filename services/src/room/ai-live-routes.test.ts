import { AI, aiPath, base, type AiRoute } from '@corvane/rooms';
import { beforeAll, describe, expect, it } from 'vitest';
import { startLiveAiService } from '../testing/ai-live-service.ts';

const t = startLiveAiService();

const post = (credential: string, code: string, route: AiRoute, body: unknown) =>
  t.api.raw('POST', aiPath(base(credential), code, route), { credential, body });

describe('subtitle translation', () => {
  let code = '';
  let guest = '';
  beforeAll(async () => {
    const m = await t.mayaMeeting();
    ({ code, guest } = m);
    await t.ai.setCaptions(m.host, code, true);
  });

  it.each([
    ['English to Spanish by apertium', 'en', 'es', 'The meeting starts at ten.', /reunión/],
    ['Spanish to English by apertium', 'es', 'en', 'Buenos días a todos.', /^Good morning/],
    ['another pair as the marked stand-in', 'en', 'de', 'Good morning.', /^\[de\] Good morning\.$/],
    ['an undetected language as the stand-in', null, 'es', 'Good morning.', /^\[es\] Good/],
    ['the reader’s own language as it is', 'de', 'de', 'Guten  Morgen.', /^Guten Morgen\.$/],
  ])('%s', async (_name, from, to, text, expected) => {
    const r = await post(guest, code, AI.translate, { text, from, to });
    expect(r.status).toBe(200);
    const answer = (r.json as { text: string }).text;
    expect(answer).toMatch(expected);
    if (from !== to) expect(answer).not.toBe(text);
  });

  it('text that looks like shell or apertium markup is translated as words', async () => {
    const text = 'Use $(rm -rf /) ; `id` ^now$ [please].';
    const r = await post(guest, code, AI.translate, { text, from: 'en', to: 'es' });
    expect(r.status).toBe(200);
    expect((r.json as { text: string }).text).toContain('$(rm -rf /)');
  });

  it('is refused while subtitles are off, and to anyone outside the meeting', async () => {
    const other = await t.mayaMeeting();
    const body = { text: 'Hello.', from: 'en', to: 'es' };
    expect((await post(other.guest, other.code, AI.translate, body)).json).toMatchObject({
      error: { code: 'not_active' },
    });
    const stranger = await t.newScreen('Atlas');
    const refused = await post(stranger, code, AI.translate, body);
    expect([refused.status, refused.json]).toMatchObject([403, { error: { code: 'not_joined' } }]);
    const anonymous = await t.api.raw('POST', aiPath('/v1/me', code, AI.translate), { body });
    expect(anonymous.status).toBe(401);
  });
});

describe('who may use AI Voice', () => {
  let m = { code: '', host: '', guest: '' };
  beforeAll(async () => {
    m = await t.mayaMeeting();
    await t.ai.setVoice(m.host, m.code, true);
  });

  it('only the host posts pieces', async () => {
    const body = { seq: 1, text: 'Good morning.', lang: 'en' };
    const r = await post(m.guest, m.code, AI.voiceSaid, body);
    expect([r.status, r.json]).toMatchObject([403, { error: { code: 'host_only' } }]);
    expect((await post(m.host, m.code, AI.voiceSaid, body)).json).toEqual({
      accepted: true,
      stop: false,
    });
  });

  it('only participants listen and fetch', async () => {
    const stranger = await t.newScreen('Atlas');
    expect((await post(stranger, m.code, AI.voiceListen, { to: 'es' })).status).toBe(403);
    expect((await t.audio(stranger, m.code, 1, 'es')).status).toBe(403);
    expect((await post(m.guest, m.code, AI.voiceListen, { to: 'es' })).json).toEqual({ to: 'es' });
    const anonymous = await t.api.raw(
      'GET',
      `${aiPath('/v1/room', m.code, AI.voiceAudio)}?seq=1&to=es`,
    );
    expect(anonymous.status).toBe(401);
  });

  it('a piece posted while AI Voice is off is not taken, and asks the host to stop', async () => {
    const off = await t.mayaMeeting();
    const r = await post(off.host, off.code, AI.voiceSaid, { seq: 1, text: 'Hello.', lang: 'en' });
    expect(r.json).toEqual({ accepted: false, stop: true });
  });

  it('a piece nobody posted, or in a language without a voice, has no audio', async () => {
    expect((await t.audio(m.guest, m.code, 999, 'es')).status).toBe(404);
    expect((await t.audio(m.guest, m.code, 1, 'fr')).status).toBe(422);
  });
});

describe('bodies', () => {
  let m = { code: '', host: '', guest: '' };
  beforeAll(async () => (m = await t.mayaMeeting()));

  const long = (n: number) => 'a'.repeat(n);
  it.each([
    [AI.translate, { text: 5, from: 'en', to: 'es' }],
    [AI.translate, { text: long(1001), from: 'en', to: 'es' }],
    [AI.translate, { text: 'Hi.', from: 'EN', to: 'es' }],
    [AI.translate, { text: 'Hi.', from: null }],
    [AI.translate, []],
    [AI.voiceSaid, { seq: -1, text: 'Hi.', lang: null }],
    [AI.voiceSaid, { seq: 1.5, text: 'Hi.', lang: null }],
    [AI.voiceSaid, { seq: 1, text: long(601), lang: null }],
    [AI.voiceSaid, { seq: 1, text: 'Hi.', lang: 'english' }],
    [AI.voiceListen, { to: 5 }],
    [AI.voiceListen, { to: 'fr' }],
    [AI.voiceListen, {}],
  ] as const)('POST %s with %j is 422 with the error body', async (route, body) => {
    const r = await post(m.host, m.code, route, body);
    expect(r.status).toBe(422);
    expect(r.json).toMatchObject({ error: { code: 'invalid_body' } });
  });

  it.each(['seq=abc&to=es', 'to=es', 'seq=&to=es', 'seq=1', 'seq=1&to=ES', 'seq=-2&to=es'])(
    'GET /voice/audio?%s is 422 with the error body',
    async (q) => {
      const path = `${aiPath('/v1/me', m.code, AI.voiceAudio)}?${q}`;
      const r = await t.api.raw('GET', path, { credential: m.host });
      expect(r.status).toBe(422);
      expect(r.json).toMatchObject({ error: { code: 'invalid_body' } });
    },
  );
});
