import { AI, aiPath, type ConsentBody } from '@corvane/rooms';
import { describe, expect, it } from 'vitest';
import { SPEECH_KEY_LIFETIME_MS } from '../core/speech-keys.ts';
import { segment, startAiService } from '../testing/ai-service.ts';
import { KEYS, refusal } from '../testing/room-service.ts';
import { LATE_SEGMENTS_MS } from './ai-routes.ts';

const t = startAiService();

type Answer = ConsentBody['consent'] | null;

describe('speech keys', () => {
  it.each<[string, { notes: boolean; captions: boolean }, Answer, Answer, object | null]>([
    [
      'AI Notes, agreed',
      { notes: true, captions: false },
      'yes',
      null,
      { notes: true, captions: false },
    ],
    [
      'subtitles, agreed',
      { notes: false, captions: true },
      null,
      'yes',
      { notes: false, captions: true },
    ],
    [
      'both, agreed to both',
      { notes: true, captions: true },
      'yes',
      'yes',
      { notes: true, captions: true },
    ],
    [
      'both, subtitles declined',
      { notes: true, captions: true },
      'yes',
      'no',
      { notes: true, captions: false },
    ],
    ['both, nothing answered', { notes: true, captions: true }, null, null, null],
    ['AI Notes, declined', { notes: true, captions: false }, 'no', null, null],
    ['nothing on, agreed to both', { notes: false, captions: false }, 'yes', 'yes', null],
  ])('%s: the guest key carries %j', async (_name, on, notes, captions, features) => {
    const { code, host, guest } = await t.mayaMeeting();
    if (on.notes) await t.ai.setNotes(host, code, true);
    if (on.captions) await t.ai.setCaptions(host, code, true);
    if (notes) await t.ai.answerConsent(guest, code, { consent: notes, feature: 'notes' });
    if (captions) await t.ai.answerConsent(guest, code, { consent: captions, feature: 'captions' });
    if (features === null) {
      expect(await refusal(t.ai.notesKey(guest, code))).toMatchObject({
        status: 403,
        code: 'not_active',
      });
      return;
    }
    const key = await t.ai.notesKey(guest, code);
    expect(key.features).toEqual({ ...features, voice: false });
    expect(key).toMatchObject({
      wsUrl: t.speech.wsUrl,
      apiDomain: 'http://127.0.0.1:8799',
      region: 'eu',
      languageHints: ['en'],
      until: new Date(t.clock + SPEECH_KEY_LIFETIME_MS).toISOString(),
    });
  });

  it("the host's key follows its own switches, AI Voice included", async () => {
    const { code, host } = await t.mayaMeeting();
    await t.ai.setCaptions(host, code, true);
    await t.ai.setVoice(host, code, true);
    const key = await t.ai.notesKey(host, code);
    expect(key.features).toEqual({ notes: false, captions: true, voice: true });
  });

  it('a key opens one connection of this participant, and only within its minute', async () => {
    const { code, host } = await t.mayaMeeting();
    await t.ai.setNotes(host, code, true);
    const first = await t.ai.notesKey(host, code);
    const second = await t.ai.notesKey(host, code);
    expect(second.apiKey).not.toBe(first.apiKey);

    const redeemed = t.keys.redeem(first.apiKey);
    expect(redeemed).toMatchObject({ ok: true, grant: { meetingCode: code } });
    expect(t.keys.redeem(first.apiKey)).toEqual({ ok: false, reason: 'used' });

    const start = t.clock;
    try {
      t.clock = start + SPEECH_KEY_LIFETIME_MS;
      expect(t.keys.redeem(second.apiKey)).toEqual({ ok: false, reason: 'expired' });
    } finally {
      t.clock = start;
    }
  });

  it('a locale of the room goes first among the hints; without a speech service the key is 503', async () => {
    const { code, host } = await t.mayaMeeting();
    const spree = await t.newScreen('Spree');
    await t.api.join(spree, code);
    await t.ai.setCaptions(host, code, true);
    await t.ai.answerConsent(spree, code, { consent: 'yes', feature: 'captions' });
    expect((await t.ai.notesKey(spree, code)).languageHints).toEqual(['de', 'en']);

    const wsUrl = t.speech.wsUrl;
    try {
      t.speech.wsUrl = undefined;
      expect((await t.ai.notesState(host, code)).configured).toBe(false);
      expect(await refusal(t.ai.notesKey(host, code))).toMatchObject({ status: 503 });
    } finally {
      t.speech.wsUrl = wsUrl;
    }
  });
});

describe('transcript segments', () => {
  const stored = (code: string) =>
    t.store.segmentsOf(t.store.meetingByCode(code)!).map((s) => [s.speaker, s.seq, s.text]);

  it('are stored once per participant and number, however often they come', async () => {
    const { code, host, guest } = await t.mayaMeeting();
    await t.ai.setNotes(host, code, true);
    await t.ai.answerConsent(guest, code, { consent: 'yes', feature: 'notes' });
    const batch = [segment(0, t.clock), segment(1, t.clock + 1000)];
    expect(await t.ai.uploadSegments(host, code, batch)).toEqual({ stop: false });
    expect(await t.ai.uploadSegments(host, code, batch)).toEqual({ stop: false });
    // A repeat carrying other words for a number already stored keeps the first.
    await t.ai.uploadSegments(host, code, [
      segment(1, t.clock + 1000, 'changed'),
      segment(2, t.clock + 2000),
    ]);
    // The guest's numbers are its own.
    await t.ai.uploadSegments(guest, code, [segment(0, t.clock + 500, 'guest words')]);
    expect(stored(code)).toEqual([
      ['Maya Okafor', 0, 'words 0'],
      ['Atlas', 0, 'guest words'],
      ['Maya Okafor', 1, 'words 1'],
      ['Maya Okafor', 2, 'words 2'],
    ]);
  });

  it('the largest batch is taken whole', async () => {
    const { code, host } = await t.mayaMeeting();
    await t.ai.setNotes(host, code, true);
    const long = Array.from({ length: 50 }, (_, i) => segment(i, t.clock, '"é\n'.repeat(1333)));
    expect(await t.ai.uploadSegments(host, code, long)).toEqual({ stop: false });
    expect(stored(code)).toHaveLength(50);
  });

  it.each([
    ['51 segments', { segments: Array.from({ length: 51 }, (_, i) => segment(i, 1)) }],
    ['a negative number', { segments: [segment(-1, 1)] }],
    ['empty words', { segments: [segment(0, 1, '')] }],
    ['a language with a region', { segments: [{ ...segment(0, 1), language: 'en-GB' }] }],
    ['a duration over ten minutes', { segments: [{ ...segment(0, 1), durationMs: 600_001 }] }],
    ['no list', {}],
  ])('a batch with %s is 422 and stores nothing', async (_name, body) => {
    const { code, host } = await t.mayaMeeting();
    await t.ai.setNotes(host, code, true);
    const r = await t.api.raw('POST', aiPath('/v1/me', code, AI.segments), {
      credential: host,
      body,
    });
    expect(r.status).toBe(422);
    expect(r.json).toMatchObject({ error: { code: 'invalid_body' } });
    expect(stored(code)).toEqual([]);
  });

  it.each([
    ['declined', 'no' as const],
    ['never answered', null],
  ])('a guest that %s is refused for good (403)', async (_name, answer) => {
    const { code, host, guest } = await t.mayaMeeting();
    await t.ai.setNotes(host, code, true);
    if (answer) await t.ai.answerConsent(guest, code, { consent: answer, feature: 'notes' });
    expect(await refusal(t.ai.uploadSegments(guest, code, [segment(0, t.clock)]))).toMatchObject({
      status: 403,
      code: 'no_consent',
    });
  });

  it('after AI Notes went off the answer is stop; words of the last minute still reach the notes', async () => {
    const { code, host } = await t.mayaMeeting();
    await t.ai.setNotes(host, code, true);
    await t.ai.uploadSegments(host, code, [segment(0, t.clock)]);
    await t.ai.setNotes(host, code, false);
    const start = t.clock;
    try {
      t.clock = start + 1000;
      expect(await t.ai.uploadSegments(host, code, [segment(1, start)])).toEqual({ stop: true });
      t.clock = start + LATE_SEGMENTS_MS + 1;
      expect(await t.ai.uploadSegments(host, code, [segment(2, start)])).toEqual({ stop: true });
    } finally {
      t.clock = start;
    }
    expect(stored(code).map(([, seq]) => seq)).toEqual([0, 1]);
    expect(t.store.notesOf(t.store.meetingByCode(code)!)?.text).toContain('words 1');
  });

  it('a meeting whose AI Notes never went on answers stop and keeps nothing', async () => {
    const { code, host } = await t.mayaMeeting();
    expect(await t.ai.uploadSegments(host, code, [segment(0, t.clock)])).toEqual({ stop: true });
    expect(stored(code)).toEqual([]);
  });
});

describe('notes', () => {
  it('switching AI Notes off drafts them; the administrator reads and switches them too', async () => {
    const { code, host, guest } = await t.mayaMeeting();
    const admin = { headers: { authorization: `Admin ${KEYS.adminToken}` } };
    const on = await t.api.raw('POST', `/admin/meetings/${code}/ai/notes`, {
      ...admin,
      body: { on: true },
    });
    expect(on.json).toMatchObject({ code, notesOn: true, text: null });
    expect((await t.ai.notesState(host, code)).consent).toBe('yes');

    await t.ai.answerConsent(guest, code, { consent: 'yes', feature: 'notes' });
    await t.ai.uploadSegments(guest, code, [segment(0, t.clock + 2000, 'Second.')]);
    await t.ai.uploadSegments(host, code, [
      segment(0, t.clock, 'First.'),
      segment(1, t.clock + 4000, 'Third.'),
    ]);
    await t.ai.setNotes(host, code, false);

    const read = await t.api.raw('GET', `/admin/meetings/${code}/ai/notes`, admin);
    const text = (read.json as { text: string }).text;
    expect(text).toMatch(/^Maya Okafor\n.*First\.\n.*Third\.\n\nAtlas\n.*Second\.$/m);
    expect(text).toContain('2 speakers, 3 segments');
  });
});
