import { EN_LABELS } from '@corvane/board/labels';
import { describe, expect, expectTypeOf, it } from 'vitest';
import { CAP_LANGS, LANG_NAMES, TEXTS, langName, langOf, type Lang, type Texts } from './i18n.ts';

describe('langOf', () => {
  it.each([
    ['tr', 'tr'],
    ['de', 'de'],
    ['en', 'en'],
    ['de-DE', 'en'],
    ['de-AT', 'en'],
    ['DE', 'en'],
    ['TR', 'en'],
    [' tr', 'en'],
    ['fr', 'en'],
    ['', 'en'],
    [null, 'en'],
    [undefined, 'en'],
  ] as const)('%j gives %s', (code, lang) => {
    expect(langOf(code)).toBe(lang);
  });
});

describe('templates', () => {
  it.each([
    ['en', 1, '1 person'],
    ['en', 0, '0 people'],
    ['en', 2, '2 people'],
    ['tr', 1, '1 kişi'],
    ['tr', 7, '7 kişi'],
    ['de', 1, '1 Person'],
    ['de', 0, '0 Personen'],
    ['de', 12, '12 Personen'],
  ] as const)('people in %s of %d is %j', (lang, n, text) => {
    expect(TEXTS[lang].people(n)).toBe(text);
  });

  it.each([
    ['en', 'pro', 'Pro plan'],
    ['tr', 'pro', 'Pro planı'],
    ['de', 'pro', 'Tarif Pro'],
    ['en', 'Business', 'Business plan'],
    ['de', 'agency', 'Tarif Agency'],
    ['en', 'free trial', 'Free trial plan'],
    ['en', 'éco', 'Éco plan'],
  ] as const)('planLabel in %s of %j is %j', (lang, plan, text) => {
    expect(TEXTS[lang].planLabel(plan)).toBe(text);
  });

  it.each([
    ['en', 'Page 3 of 5'],
    ['tr', 'Sayfa 3 / 5'],
    ['de', 'Seite 3 von 5'],
  ] as const)('board page 3 of 5 in %s is %j', (lang, text) => {
    expect(TEXTS[lang].board_.page(3, 5)).toBe(text);
  });

  it.each([
    ['en', (t: Texts) => t.minutesLeft(1200), '1200 call minutes left this month'],
    ['tr', (t: Texts) => t.minutesLeft(1200), 'Bu ay 1200 görüşme dakikası kaldı'],
    ['de', (t: Texts) => t.minutesLeft(1200), 'Noch 1200 Gesprächsminuten in diesem Monat'],
    ['en', (t: Texts) => t.videoMinutesLeft(10000), '10000 video minutes left this month'],
    ['de', (t: Texts) => t.videoMinutesLeft(0), 'Noch 0 Videominuten in diesem Monat'],
    ['en', (t: Texts) => t.endsIn(15), 'ends in 15 min'],
    ['tr', (t: Texts) => t.endsIn(15), '15 dk sonra biter'],
    ['de', (t: Texts) => t.endsIn(1005), 'endet in 1005 Min.'],
    ['en', (t: Texts) => t.ai.voiceLeft(2500), '2500 min of AI Voice left this month'],
    ['tr', (t: Texts) => t.ai.voiceLeft(3), 'Bu ay 3 dk AI Voice kaldı'],
    ['en', (t: Texts) => t.updateAvailable('0.4.0'), 'Update 0.4.0 is available'],
    ['tr', (t: Texts) => t.updateAvailable('0.4.0'), '0.4.0 güncellemesi hazır'],
    ['de', (t: Texts) => t.updateAvailable('0.4.0'), 'Update 0.4.0 ist verfügbar'],
    ['en', (t: Texts) => t.ai.hearIn('Русский'), 'Hearing in Русский'],
    ['tr', (t: Texts) => t.ai.hearIn('English'), 'Dinlenen dil: English'],
    ['de', (t: Texts) => t.ai.voiceListening('Türkçe'), 'Gastgeber auf Türkçe'],
    ['en', (t: Texts) => t.ai.voiceListening('${n}'), 'Hearing the host in ${n}'],
  ] as const)('%s: %s gives %j', (lang, render, text) => {
    expect(render(TEXTS[lang])).toBe(text);
  });
});

describe('the three records', () => {
  /** Every leaf of a record as "path: kind", to compare the languages' shapes. */
  function shape(record: object, prefix = ''): string[] {
    return Object.entries(record).flatMap(([key, value]) =>
      typeof value === 'object' && value !== null
        ? shape(value as object, `${prefix}${key}.`)
        : [`${prefix}${key}: ${typeof value}`],
    );
  }

  it.each(['tr', 'de'] as const)('%s has exactly the keys and kinds of English', (lang) => {
    expect(shape(TEXTS[lang]).sort()).toEqual(shape(TEXTS.en).sort());
  });

  it.each(['en', 'tr', 'de'] as const)('%s has no empty text', (lang) => {
    const empty = Object.entries(TEXTS[lang]).filter(([, v]) => v === '');
    expect(empty).toEqual([]);
  });

  it('are checked against one shape by the compiler', () => {
    expectTypeOf(TEXTS).toEqualTypeOf<Readonly<Record<Lang, Texts>>>();
    const { appName: _dropped, ...missingOne } = TEXTS.en;
    // @ts-expect-error a record without appName is not a Texts
    const broken: Texts = missingOne;
    expect(broken).not.toHaveProperty('appName');
  });

  it('give the board the same English labels it has of its own', () => {
    const { page, ...fixed } = TEXTS.en.board_;
    const { page: boardPage, ...boardFixed } = EN_LABELS;
    expect(fixed).toEqual(boardFixed);
    expect(page(2, 9)).toBe(boardPage(2, 9));
  });

  it('keep texts that differ by language', () => {
    expect([TEXTS.en.board_.board, TEXTS.tr.board_.board, TEXTS.de.board_.board]).toEqual([
      'Board',
      'Tahta',
      'Tafel',
    ]);
    expect(TEXTS.tr.connecting).toBe("Corvane'a bağlanılıyor…");
    expect(TEXTS.de.board_.offline).toBe('Offline – Ihre Zeichnung bleibt');
  });
});

describe('subtitle languages', () => {
  it('come in their display order, each named in its own language', () => {
    expect(CAP_LANGS).toEqual(['en', 'tr', 'de', 'nl', 'ru', 'bg', 'es', 'ar', 'zh']);
    expect(CAP_LANGS.map((code) => LANG_NAMES[code])).toEqual([
      'English',
      'Türkçe',
      'Deutsch',
      'Nederlands',
      'Русский',
      'Български',
      'Español',
      'العربية',
      '中文',
    ]);
  });

  it.each([
    ['ar', 'العربية'],
    ['fr', 'fr'],
    ['toString', 'toString'],
    ['', ''],
  ])('names %j as %j', (code, name) => {
    expect(langName(code)).toBe(name);
  });
});
