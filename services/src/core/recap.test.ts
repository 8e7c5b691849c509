import { describe, expect, it } from 'vitest';
import { draftRecap, type SpokenSegment } from './recap.ts';

const T0 = Date.UTC(2026, 11, 16, 14, 0, 0);
const meeting = { title: 'Weekly planning', code: 'abcdefghjkmn' };

const said = (participant: string, seq: number, atSec: number, text: string): SpokenSegment => ({
  participant,
  speaker: participant === 'a' ? 'Atlas' : 'Maya Okafor',
  seq,
  spokenAt: T0 + atSec * 1000,
  durationMs: 2000,
  text,
  language: 'en',
});

describe('the drafted notes', () => {
  it('group the words by speaker in order of first words, each part in the order said', () => {
    const text = draftRecap(
      meeting,
      // Given out of order, as uploads after a retry arrive.
      [
        said('m', 1, 30, 'Then the numbers.'),
        said('a', 0, 10, 'Agreed.'),
        said('m', 0, 5, 'Hello.'),
      ],
      T0 + 60_000,
    );
    expect(text).toBe(
      [
        'Notes of "Weekly planning" (abcdefghjkmn), drafted 2026-12-16T14:01:00.000Z',
        '2 speakers, 3 segments, 14:00:05 to 14:00:32 UTC',
        '',
        'Maya Okafor',
        '  14:00:05  Hello.',
        '  14:00:30  Then the numbers.',
        '',
        'Atlas',
        '  14:00:10  Agreed.',
        '',
      ].join('\n'),
    );
  });

  it.each([
    [
      'the same moment: by number',
      [said('m', 3, 0, 'Second.'), said('m', 2, 0, 'First.')],
      ['First.', 'Second.'],
    ],
    [
      'a number restarted later in time: by time',
      [said('m', 0, 50, 'Later.'), said('m', 7, 10, 'Earlier.')],
      ['Earlier.', 'Later.'],
    ],
  ])('within one speaker, %s', (_name, segments, order) => {
    const lines = draftRecap(meeting, segments, T0)
      .split('\n')
      .filter((l) => l.startsWith('  '));
    expect(lines.map((l) => l.trim().slice(10))).toEqual(order);
  });

  it('say so when nothing was transcribed', () => {
    expect(draftRecap(meeting, [], T0)).toContain('Nothing was transcribed.');
  });
});
