import { describe, expect, it } from 'vitest';
import type { StreamConfig, Token } from './protocol.ts';
import { SAMPLE_RATE } from './recogniser.ts';
import { ScriptedRecogniser, type ScriptOptions } from './scripted.ts';

const CONFIG: StreamConfig = {
  model: 'm',
  languageHints: ['en'],
  languageIdentification: true,
  endpointDetection: true,
  endpointDelayMs: 2000,
};

/** 16 kHz PCM: a loud square wave for sound, zeros for silence. */
function pcm(sound: boolean, ms: number): Buffer {
  const samples = (ms * SAMPLE_RATE) / 1000;
  const buffer = Buffer.alloc(samples * 2);
  if (sound)
    for (let i = 0; i < samples; i++) buffer.writeInt16LE(i % 20 < 10 ? 5000 : -5000, i * 2);
  return buffer;
}

function open(options: Partial<ScriptOptions> = {}, config: Partial<StreamConfig> = {}) {
  const results: Token[][] = [];
  const recogniser = new ScriptedRecogniser({ text: 'alpha beta gamma delta', ...options });
  const stream = recogniser.open(
    { ...CONFIG, ...config },
    {
      tokens: (tokens) => results.push(tokens),
      fail: (m) => results.push([{ text: m, is_final: false }]),
    },
  );
  const texts = (final: boolean) =>
    results
      .flat()
      .filter((t) => t.is_final === final)
      .map((t) => t.text);
  return { stream, results, texts };
}

describe('ScriptedRecogniser', () => {
  it('hears one word per stretch of sound, in 10 ms steps however the audio is cut', async () => {
    const { stream, results, texts } = open({ wordMs: 300, tailWords: 2 });
    const sound = pcm(true, 1500);
    for (let at = 0; at < sound.length; at += 333) await stream.audio(sound.subarray(at, at + 333));
    // Five words: the fifth wraps round to the script's start.
    expect(results).toHaveLength(5);
    expect(texts(true)).toEqual(['alpha', ' beta', ' gamma']);
    expect(results.at(-1)!.map((t) => [t.text, t.is_final])).toEqual([
      [' gamma', true],
      [' delta', false],
      [' alpha', false],
    ]);
    expect(results[1]).toEqual([
      {
        text: 'alpha',
        start_ms: 0,
        end_ms: 300,
        is_final: false,
        language: 'en',
        translation_status: 'none',
      },
      {
        text: ' beta',
        start_ms: 300,
        end_ms: 600,
        is_final: false,
        language: 'en',
        translation_status: 'none',
      },
    ]);
  });

  it('hears nothing in silence, and forgets a sound shorter than a word', async () => {
    const { stream, results } = open({ wordMs: 300 });
    await stream.audio(
      Buffer.concat([pcm(false, 1000), pcm(true, 250), pcm(false, 250), pcm(true, 250)]),
    );
    expect(results).toEqual([]);
  });

  it.each([
    ['the configured delay', { endpointDelayMs: 700 }, 690, 700],
    ['about 2 s without one', {}, 1990, 2000],
  ])('ends an utterance after %s of silence', async (_name, config, short, enough) => {
    const { stream, results, texts } = open({ wordMs: 300 }, config);
    await stream.audio(Buffer.concat([pcm(true, 600), pcm(false, short)]));
    expect(texts(true)).not.toContain('<end>');
    await stream.audio(pcm(false, enough - short));
    expect(results.at(-1)).toEqual([
      expect.objectContaining({ text: 'alpha', is_final: true }),
      expect.objectContaining({ text: ' beta', is_final: true }),
      { text: '<end>', is_final: true },
    ]);
    // Silence alone ends nothing more.
    await stream.audio(pcm(false, 5000));
    expect(texts(true).filter((t) => t === '<end>')).toHaveLength(1);
  });

  it('sends no <end> without endpoint detection, and no language without identification', async () => {
    const { stream, results } = open(
      { wordMs: 300 },
      { endpointDetection: false, languageIdentification: false },
    );
    await stream.audio(Buffer.concat([pcm(true, 300), pcm(false, 3000)]));
    expect(results.flat().map((t) => t.text)).toEqual(['alpha']);
    expect(results.flat()[0]).not.toHaveProperty('language');
  });

  it('settles everything at a finalize and answers with <fin>; end settles the rest', async () => {
    const { stream, results } = open({ wordMs: 300, tailWords: 3 });
    await stream.audio(pcm(true, 600));
    stream.finalize();
    expect(results.at(-1)!.map((t) => [t.text, t.is_final])).toEqual([
      ['alpha', true],
      [' beta', true],
      ['<fin>', true],
    ]);
    await stream.audio(pcm(true, 300));
    await stream.end();
    expect(results.at(-1)!.map((t) => [t.text, t.is_final])).toEqual([[' gamma', true]]);
  });

  it('adds a translation token after each final word when asked', async () => {
    const { stream, results } = open({
      wordMs: 300,
      tailWords: 0,
      translateTo: 'de',
      language: 'fr',
    });
    await stream.audio(pcm(true, 300));
    expect(results[0]).toEqual([
      expect.objectContaining({ text: 'alpha', language: 'fr', translation_status: 'original' }),
      { text: ' ALPHA', is_final: true, language: 'de', translation_status: 'translation' },
    ]);
  });

  it('refuses an empty script', () => {
    expect(() => new ScriptedRecogniser({ text: '  ' })).toThrow(/at least one word/);
  });
});
