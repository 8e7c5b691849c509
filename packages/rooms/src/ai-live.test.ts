import { describe, expect, it } from 'vitest';
import {
  TranslateBodySchema,
  VoiceAudioQuerySchema,
  VoiceListenBodySchema,
  VoiceSaidBodySchema,
  errorCode,
  readTranslation,
  readVoiceSaid,
  translateBody,
  voiceAudioPath,
  voiceSaidBody,
} from './ai-live.ts';

describe('live AI requests', () => {
  it('builds bodies the service accepts: texts cut, odd languages sent as null', () => {
    const t = translateBody('x'.repeat(1001), 'pt-BR', 'en');
    expect(t).toEqual({ text: 'x'.repeat(1000), from: null, to: 'en' });
    expect(TranslateBodySchema.parse(t)).toEqual(t);
    const s = voiceSaidBody(3, 'y'.repeat(601), 'de');
    expect(s).toEqual({ seq: 3, text: 'y'.repeat(600), lang: 'de' });
    expect(VoiceSaidBodySchema.parse(s)).toEqual(s);
  });

  it.each([
    ['a translation to no language', TranslateBodySchema, { text: 'a', from: null, to: null }],
    [
      'a translation of a long text',
      TranslateBodySchema,
      { text: 'a'.repeat(1001), from: null, to: 'en' },
    ],
    ['a piece with a negative number', VoiceSaidBodySchema, { seq: -1, text: 'a', lang: null }],
    ['a piece with a capital language', VoiceSaidBodySchema, { seq: 1, text: 'a', lang: 'EN' }],
    ['listening in a long code', VoiceListenBodySchema, { to: 'english' }],
    ['audio without a number', VoiceAudioQuerySchema, { seq: 'x', to: 'en' }],
  ])('refuses %s', (_n, schema, body) => {
    expect(schema.safeParse(body).success).toBe(false);
  });

  it('puts the piece number before the language, and an odd language cannot add keys', () => {
    expect(voiceAudioPath(12, 'es')).toBe('/voice/audio?seq=12&to=es');
    expect(voiceAudioPath(12, 'es&seq=1')).toBe('/voice/audio?seq=12&to=es%26seq%3D1');
    expect(VoiceAudioQuerySchema.parse({ seq: '12', to: 'es' })).toEqual({ seq: 12, to: 'es' });
  });
});

describe('live AI answers', () => {
  it.each([
    [{ text: 'Hola' }, 'Hola', { accepted: false, stop: false }],
    [{ text: 1, accepted: 'yes', stop: 1 }, '', { accepted: false, stop: false }],
    [{ accepted: true, stop: true }, '', { accepted: true, stop: true }],
    [null, '', { accepted: false, stop: false }],
    [['Hola'], '', { accepted: false, stop: false }],
  ])('%j reads leniently', (body, translation, said) => {
    expect(readTranslation(body)).toBe(translation);
    expect(readVoiceSaid(body)).toEqual(said);
  });

  it.each([
    [{ error: { code: 'plan_limit', message: 'Used up.' } }, 'plan_limit'],
    [{ error: 'plan_limit' }, null],
    [{ code: 'plan_limit' }, null],
    [null, null],
  ])('the code of %j', (body, code) => {
    expect(errorCode(body)).toBe(code);
  });
});
