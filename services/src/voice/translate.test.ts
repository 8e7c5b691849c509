import { describe, expect, it } from 'vitest';
import { Slots } from './tools.ts';
import { oneLine, standIn, translates, Translator } from './translate.ts';

describe('Translator', () => {
  const translator = new Translator(new Slots(2, 8));

  it('translates a short English sentence into real Spanish words', async () => {
    const text = await translator.translate(
      'Good morning, everyone. The budget is ready.',
      'en',
      'es',
    );
    expect(text).toMatch(/Buenos días/);
    expect(text).toMatch(/presupuesto/);
  });

  it.each([
    ['a pair without a translator', 'Good morning.', 'en', 'tr', '[tr] Good morning.'],
    ['a phrase whose language is not known', 'Hola.', null, 'en', '[en] Hola.'],
    ['a phrase already in the language', 'Hallo  \n Welt.', 'de', 'de', 'Hallo Welt.'],
    ['nothing but white space', ' \n\t ', 'en', 'es', ''],
  ])('%s', async (_name, text, from, to, expected) => {
    expect(await translator.translate(text, from, to)).toBe(expected);
  });

  it('a failing translator is not remembered: the next request runs it again', async () => {
    const broken = new Translator(new Slots(1, 4), 'corvane-no-such-tool');
    await expect(broken.translate('Hello.', 'en', 'es')).rejects.toThrow(/corvane-no-such-tool/);
    await expect(broken.translate('Hello.', 'en', 'es')).rejects.toThrow(/corvane-no-such-tool/);
  });
});

describe('the rules', () => {
  it.each([
    ['en', 'es', true],
    ['es', 'en', true],
    ['en', 'de', false],
    [null, 'es', false],
  ])('translates(%s, %s) is %s', (from, to, expected) => {
    expect(translates(from, to)).toBe(expected);
  });

  it('a stand-in is tagged with its language; control characters leave a line', () => {
    expect(standIn('Hi.', 'ar')).toBe('[ar] Hi.');
    expect(oneLine('a\u0000b\r\nc\u0007 ')).toBe('a b c');
  });
});
