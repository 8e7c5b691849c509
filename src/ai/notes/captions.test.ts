import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { realTimers } from '../../lib/timers.ts';
import type { SpeechToken } from '../speech/wire.ts';
import { CaptionBuilder, type Caption } from './captions.ts';

const fin = (text: string, language?: string): SpeechToken => ({
  text,
  is_final: true,
  ...(language ? { language } : {}),
});
const draft = (text: string): SpeechToken => ({ text, is_final: false });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function setup() {
  const out: Caption[] = [];
  const builder = new CaptionBuilder(realTimers, (c) => out.push(c));
  return { out, builder };
}

describe('drafts', () => {
  it('go out at most every 250 ms, each the newest at that moment', () => {
    const { out, builder } = setup();
    builder.add([fin('Hello', 'en'), draft(' wor')]);
    vi.advanceTimersByTime(100);
    builder.add([draft(' world')]);
    vi.advanceTimersByTime(149);
    expect(out).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(out).toEqual([{ o: 'Hello world', z: 'Hello', ol: 'en', f: false, u: 0 }]);
    builder.add([fin(' world'), draft(' again')]);
    vi.advanceTimersByTime(250);
    expect(out.at(-1)).toEqual({
      o: 'Hello world again',
      z: 'Hello world',
      ol: 'en',
      f: false,
      u: 0,
    });
    expect(out).toHaveLength(2);
  });

  it('collapse white space and keep only the last 1000 characters', () => {
    const { out, builder } = setup();
    builder.add([fin(`  a\n\n${'b'.repeat(1200)}  `), draft('  c  ')]);
    vi.advanceTimersByTime(250);
    const [caption] = out;
    expect(caption?.o).toBe(`${'b'.repeat(999)} c`.slice(-1000));
    expect(caption?.o).toHaveLength(1000);
    expect(caption?.z).toBe('b'.repeat(1000));
  });

  it('skip translations and send nothing while nothing is heard', () => {
    const { out, builder } = setup();
    builder.add([
      { text: 'hola', is_final: true, translation_status: 'translation', language: 'es' },
    ]);
    builder.add([draft('   ')]);
    vi.advanceTimersByTime(1000);
    expect(out).toEqual([]);
  });
});

describe('the end of a sentence', () => {
  it('sends the final copy at once, cancels the draft, and begins the next sentence', () => {
    const { out, builder } = setup();
    builder.add([fin('Good', 'en'), draft(' day')]);
    builder.endSentence();
    expect(out).toEqual([{ o: 'Good day', z: 'Good', ol: 'en', f: true, u: 0 }]);
    vi.advanceTimersByTime(1000);
    expect(out).toHaveLength(1);
    builder.add([draft('Next')]);
    vi.advanceTimersByTime(250);
    // The language carries over; the finished text does not.
    expect(out.at(-1)).toEqual({ o: 'Next', z: '', ol: 'en', f: false, u: 1 });
  });

  it('raises the counter even for a sentence in which nothing was heard', () => {
    const { out, builder } = setup();
    builder.endSentence();
    builder.endSentence();
    expect(out).toEqual([]);
    builder.add([fin('Hi')]);
    builder.endSentence();
    expect(out).toEqual([{ o: 'Hi', z: 'Hi', ol: null, f: true, u: 2 }]);
  });
});
