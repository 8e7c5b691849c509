import { describe, expect, it } from 'vitest';
import type { Caption } from '../subtitles/message.ts';
import { MAX, findCut } from './cutting.ts';
import { fakeVoiceService } from './fakes.ts';
import { VoiceSpeaker, firstSeq } from './speaker.ts';

const sixty = `${'x'.repeat(20)}, ${'y'.repeat(28)}, ${'z'.repeat(8)}`;
const words = 'abcdefghi '.repeat(15);

describe('findCut', () => {
  it.each([
    ['a short sentence then the next one', 'Hi. And then we', 3],
    ['the last of two sentence ends', 'One. Two! Three', 9],
    ['a sentence end at the very end', 'All done?', 9],
    ['a closing quote belongs to the piece', 'He said "stop." Then', 15],
    ['a closing bracket after a question', 'Was it (really?) yes', 16],
    ['a fullwidth mark before a space', '\u4F60\u597D\uFF01 \u6211', 3],
    ['a decimal point is no sentence end', 'It is 3.5 metres', null],
    ['a clause at 50 gives a 51-character piece', sixty, 51],
    ['a clause piece of exactly 45 counts', `${'x'.repeat(44)}, y`, 45],
    ['a clause piece of 44 does not', `${'x'.repeat(43)}, y`, null],
    ['a clause at 20 alone is too short', sixty.replace(/,(?= z)/, 'y'), null],
    ['a clause mark needs a space after it', `${'x'.repeat(50)},y`, null],
    ['a dash counts as a clause mark', `${'x'.repeat(50)} \u2014 then`, 52],
    ['140 characters without a mark wait', 'a'.repeat(MAX), null],
    ['150 characters cut at the last space up to 140', words, 139],
    ['150 characters with no space at all cut at 140', 'a'.repeat(150), 140],
    ['a space only at 40 is not beyond it', `${'a'.repeat(40)} ${'b'.repeat(109)}`, 140],
    ['a cut at 140 never splits a pair', `${'a'.repeat(139)}\u{1F600}${'b'.repeat(10)}`, 139],
  ])('%s', (_n, rest, cut) => {
    expect(findCut(rest, false)).toBe(cut);
  });

  it('the end of a sentence takes all that is left', () => {
    expect(findCut('and so on', true)).toBe(9);
  });
});

const NOW = 1_700_000_123_456;

function setup() {
  const fake = fakeVoiceService();
  const said: [number, string | null][] = [];
  let stops = 0;
  const speaker = new VoiceSpeaker({
    code: 'abcdefghjkmn',
    secret: 's',
    onSaid: (seq, spoken) => said.push([seq, spoken]),
    onStop: () => stops++,
    service: fake.service,
    now: () => NOW,
  });
  return { speaker, fake, said, stops: () => stops };
}

const cap = (z: string, f = false, u = 0, ol: string | null = 'en'): Caption => ({
  o: z,
  z,
  ol,
  f,
  u,
});

describe('VoiceSpeaker', () => {
  it('numbers pieces from the clock: whole seconds modulo a million, times ten', () => {
    expect(firstSeq(NOW)).toBe(1230);
    const s = setup();
    s.speaker.feed(cap('Hi. And'));
    expect(s.fake.said.map((c) => [c.seq, c.text, c.lang])).toEqual([[1231, 'Hi.', 'en']]);
  });

  it.each([
    [
      'drafts up to the final update',
      [cap('Hello there. And'), cap('Hello there. And so on'), cap('Hello there. And so on', true)],
      ['Hello there.', 'And so on'],
    ],
    ['nothing new costs nothing', [cap('Hi. A'), cap('Hi. A'), cap('Hi. A ')], ['Hi.']],
    [
      'a lone mark left at the end is dropped',
      [cap('Hello everyone.'), cap('Hello everyone. ?', true)],
      ['Hello everyone.'],
    ],
    [
      'a new sentence starts from its beginning',
      [cap('One. Tw'), cap('Two. Th', false, 1)],
      ['One.', 'Two.'],
    ],
    ['white space only waits', [cap('   '), cap('   ', true)], []],
  ])('%s', (_n, captions, pieces) => {
    const s = setup();
    for (const c of captions) s.speaker.feed(c);
    expect(s.fake.said.map((c) => c.text)).toEqual(pieces);
    expect(s.fake.said.map((c) => c.seq)).toEqual(pieces.map((_p, i) => 1231 + i));
  });

  it('posts without waiting and hands on accepted pieces in the order answers come', async () => {
    const s = setup();
    s.speaker.feed(cap('One. Two. Three', false, 0, null));
    s.speaker.feed(cap('One. Two. Three.', true, 0, null));
    expect(s.fake.said.map((c) => c.text)).toEqual(['One. Two.', 'Three.']);
    await s.fake.said[1]!.answer({ accepted: true });
    await s.fake.said[0]!.answer({ accepted: true });
    expect(s.said).toEqual([
      [1232, null],
      [1231, null],
    ]);
  });

  it.each([
    ['not accepted', { accepted: false }, [], 0],
    ['accepted and told to stop', { accepted: true, stop: true }, [[1231, 'de']], 1],
    ['refused and told to stop', { stop: true }, [], 1],
  ])('a piece %s', async (_n, answer, said, stops) => {
    const s = setup();
    s.speaker.feed(cap('Guten Tag.', true, 0, 'de'));
    await s.fake.said[0]!.answer(answer);
    expect(s.said).toEqual(said);
    expect(s.stops()).toBe(stops);
  });

  it('a piece whose post fails is skipped without a word', async () => {
    const s = setup();
    s.speaker.feed(cap('One. Two', false));
    await s.fake.said[0]!.fail();
    s.speaker.feed(cap('One. Two.', true));
    await s.fake.said[1]!.answer({ accepted: true });
    expect(s.said).toEqual([[1232, 'en']]);
  });
});
