import { EN_LABELS } from '@corvane/board/labels';
import { describe, expect, it } from 'vitest';
import { CAP_LANGS, LANG_NAMES, TEXTS, langName, langOf, type Texts } from './i18n.ts';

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
  type Leaf = string | ((...args: never[]) => unknown);

  /** Every leaf of a record by its dotted path, nested groups included. */
  function leaves(record: object, prefix = ''): Map<string, unknown> {
    const out = new Map<string, unknown>();
    for (const [key, value] of Object.entries(record)) {
      if (typeof value === 'object' && value !== null) {
        for (const [path, leaf] of leaves(value as object, `${prefix}${key}.`)) out.set(path, leaf);
      } else {
        out.set(`${prefix}${key}`, value);
      }
    }
    return out;
  }

  /**
   * Sample arguments for a template: texts of digits no screen text contains by chance, different
   * for each argument so a dropped one is noticed. Digits read the same to the templates that take
   * a count and to those that take a name.
   */
  const argsFor = (arity: number): string[] =>
    Array.from({ length: arity }, (_, i) => String(7301 + i));

  /** Each way a language's record departs from English, one line per fault. */
  function problemsOf(record: object, english: object = TEXTS.en): string[] {
    const want = leaves(english);
    const have = leaves(record);
    const problems: string[] = [];
    for (const path of want.keys()) if (!have.has(path)) problems.push(`${path}: missing`);
    for (const path of have.keys()) if (!want.has(path)) problems.push(`${path}: not in English`);
    for (const [path, value] of have) {
      const model = want.get(path) as Leaf | undefined;
      if (model === undefined) continue;
      if (typeof value !== typeof model) {
        problems.push(`${path}: a ${typeof value} where English has a ${typeof model}`);
        continue;
      }
      let text: unknown = value;
      if (typeof value === 'function') {
        if (value.length !== model.length) {
          problems.push(`${path}: takes ${value.length} arguments, English ${model.length}`);
          continue;
        }
        const args = argsFor(model.length);
        text = (value as (...a: unknown[]) => unknown)(...args);
        for (const arg of args) {
          if (!String(text).includes(String(arg))) problems.push(`${path}: drops ${String(arg)}`);
        }
      }
      if (typeof text !== 'string') problems.push(`${path}: gives a ${typeof text}`);
      else if (text.trim() === '') problems.push(`${path}: empty`);
      else if (/undefined|NaN|\[object |\$\{/.test(text)) problems.push(`${path}: ${text}`);
    }
    return problems;
  }

  it.each(['en', 'tr', 'de'] as const)(
    '%s has every text of English at every depth, none empty, every template using its arguments',
    (lang) => {
      expect(problemsOf(TEXTS[lang])).toEqual([]);
    },
  );

  const broken: [string, (r: Record<string, unknown>) => void, string][] = [
    ['a nested text missing', (r) => delete (r.ai as Record<string, unknown>).ok, 'ai.ok: missing'],
    ['a top-level text missing', (r) => delete r.leave, 'leave: missing'],
    [
      'a text English lacks',
      (r) => ((r.board_ as Record<string, unknown>).extra = 'x'),
      'board_.extra: not in English',
    ],
    [
      'a nested text empty',
      (r) => ((r.board_ as Record<string, unknown>).undo = ''),
      'board_.undo: empty',
    ],
    ['a text of blanks', (r) => ((r.ai as Record<string, unknown>).cc = ' \n '), 'ai.cc: empty'],
    [
      'a text where English has a template',
      (r) => (r.people = '2 people'),
      'people: a string where English has a function',
    ],
    [
      'a template that drops its count',
      (r) => (r.endsIn = (_m: number) => 'soon'),
      'endsIn: drops 7301',
    ],
    [
      'a nested template that drops one of two',
      (r) => ((r.board_ as Record<string, unknown>).page = (p: number, _n: number) => `Page ${p}`),
      'board_.page: drops 7302',
    ],
    [
      'a template with fewer arguments',
      (r) => (r.updateAvailable = () => 'Update'),
      'updateAvailable: takes 0 arguments, English 1',
    ],
    [
      'a template that gives nothing',
      (r) => ((r.ai as Record<string, unknown>).hearIn = (_l: string) => ''),
      'ai.hearIn: empty',
    ],
    ['a placeholder left in', (r) => (r.leave = 'Leave ${room}'), 'leave: Leave ${room}'],
  ];

  it.each(broken)('the check finds %s', (_n, breakIt, problem) => {
    const copy = copyOf(TEXTS.de);
    breakIt(copy);
    expect(problemsOf(copy)).toContain(problem);
  });

  /** A copy deep enough to break: groups are copied, templates kept as they are. */
  function copyOf(record: object): Record<string, unknown> {
    return Object.fromEntries(
      Object.entries(record).map(([k, v]) => [
        k,
        typeof v === 'object' && v !== null ? copyOf(v as object) : v,
      ]),
    );
  }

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
