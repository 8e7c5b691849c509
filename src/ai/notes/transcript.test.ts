import { describe, expect, it } from 'vitest';
import type { SpeechToken } from '../speech/wire.ts';
import { TranscriptBuffer } from './transcript.ts';

const NOW = 1_800_000_000_000;

const tok = (text: string, more: Partial<SpeechToken> = {}): SpeechToken => ({
  text,
  is_final: true,
  ...more,
});

function take(tokens: SpeechToken[], now = NOW) {
  const buffer = new TranscriptBuffer();
  buffer.add(tokens, now);
  return buffer.take(now);
}

describe('the language of a segment', () => {
  it.each([
    {
      case: 'German with one English word',
      tokens: [
        tok('Wir ', { language: 'de' }),
        tok('machen ', { language: 'de' }),
        tok('das ', { language: 'de' }),
        tok('okay', { language: 'en' }),
      ],
      language: 'de',
    },
    {
      case: 'a tie goes to the language heard first',
      tokens: [tok('ja ', { language: 'de' }), tok('ok', { language: 'en' })],
      language: 'de',
    },
    { case: 'capital letters', tokens: [tok('Hi', { language: 'EN' })], language: null },
    { case: 'a hyphen', tokens: [tok('Hi', { language: 'en-US' })], language: null },
    { case: 'four letters', tokens: [tok('Hi', { language: 'engl' })], language: null },
    { case: 'three letters', tokens: [tok('Hi', { language: 'yue' })], language: 'yue' },
    { case: 'none detected', tokens: [tok('Hi')], language: null },
  ])('$case: $language', ({ tokens, language }) => {
    expect(take(tokens)?.language).toBe(language);
  });
});

describe('the segment taken from the buffer', () => {
  it('collapses white space, starts when the first word was heard and lasts from first to last word', () => {
    const buffer = new TranscriptBuffer();
    // Unfinished words already date the segment.
    buffer.add([tok(' Good', { is_final: false, start_ms: 1000, end_ms: 1400 })], NOW);
    buffer.add(
      [tok(' Good', { start_ms: 1000, end_ms: 1400 }), tok('  \n morning ', { end_ms: 2600 })],
      NOW + 500,
    );
    expect(buffer.take(NOW + 900)).toEqual({
      spokenAt: NOW - 400,
      durationMs: 1600,
      text: 'Good morning',
      language: null,
    });
    expect(buffer.take(NOW + 900)).toBeNull();
  });

  it.each([
    { case: 'no start time', tokens: [tok('a', { end_ms: 900 })], durationMs: 0 },
    {
      case: 'longer than ten minutes',
      tokens: [tok('a', { start_ms: 0 }), tok('b', { end_ms: 700_000 })],
      durationMs: 600_000,
    },
    {
      case: 'ending before it began',
      tokens: [tok('a', { start_ms: 5000, end_ms: 4000 })],
      durationMs: 0,
    },
  ])('duration with $case: $durationMs', ({ tokens, durationMs }) => {
    expect(take(tokens)?.durationMs).toBe(durationMs);
  });

  it('dates a segment without any timed word at the moment it is taken', () => {
    expect(take([tok('hello')], NOW)?.spokenAt).toBe(NOW);
  });

  it('cuts the text to 4000 characters', () => {
    expect(take([tok('x'.repeat(4100))])?.text).toHaveLength(4000);
  });

  it('has no segment for white space only, and none from translations', () => {
    expect(take([tok('   ')])).toBeNull();
    expect(take([tok('hola', { translation_status: 'translation', language: 'es' })])).toBeNull();
    expect(
      take([
        tok('hello', { translation_status: 'original', language: 'en' }),
        tok(' hola', { translation_status: 'translation', language: 'es' }),
      ]),
    ).toMatchObject({ text: 'hello', language: 'en' });
  });
});

describe('age', () => {
  it('is old only with text whose first word is more than 20 s old', () => {
    const buffer = new TranscriptBuffer();
    buffer.add([tok('um', { is_final: false })], NOW);
    expect(buffer.isOld(NOW + 30_000)).toBe(false);
    buffer.add([tok('well')], NOW + 1000);
    expect(buffer.isOld(NOW + 20_000)).toBe(false);
    expect(buffer.isOld(NOW + 20_001)).toBe(true);
  });
});
