// Every text the screens show, one record per screen language, each in its
// own file under i18n/. The English record defines the shape; the Turkish and
// German records are checked against it by the compiler, so a missing or
// extra key is a build error and there is never a fallback from one language
// to another.
import { de } from './i18n/de.ts';
import { en, type Texts } from './i18n/en.ts';
import { tr } from './i18n/tr.ts';

export type { Texts };

/** A screen language. */
export type Lang = 'en' | 'tr' | 'de';

/** The screen texts of every language. */
export const TEXTS: Readonly<Record<Lang, Texts>> = { en, tr, de };

/** Exactly "tr" and "de" pick Turkish and German; everything else, absent included, English. */
export function langOf(code?: string | null): Lang {
  return code === 'tr' || code === 'de' ? code : 'en';
}

/** Languages in which subtitles can be read and live translation heard, in display order. */
export const CAP_LANGS = ['en', 'tr', 'de', 'nl', 'ru', 'bg', 'es', 'ar', 'zh'] as const;
export type CapLang = (typeof CAP_LANGS)[number];

/** Each subtitle language's name in its own language and script, whatever the screen language. */
export const LANG_NAMES: Readonly<Record<CapLang, string>> = {
  en: 'English',
  tr: 'Türkçe',
  de: 'Deutsch',
  nl: 'Nederlands',
  ru: 'Русский',
  bg: 'Български',
  es: 'Español',
  ar: 'العربية',
  zh: '中文',
};

/** The name of a language, or its code when it has no name here. */
export function langName(code: string): string {
  return Object.hasOwn(LANG_NAMES, code) ? LANG_NAMES[code as CapLang] : code;
}
