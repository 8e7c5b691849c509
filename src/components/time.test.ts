import { afterEach, describe, expect, it } from 'vitest';
import { fmtDate, fmtTime, resetFormats } from './time.ts';

// ICU separates "1:30" from "AM" with a narrow no-break space in some versions.
const plain = (s: string) => s.replace(/\s/g, ' ');

// What the runtime's ICU gives for the skeletons "jmm" and "MMMMEEEEd".
const icuTime = (at: Date, zone: string, locale: string) =>
  new Intl.DateTimeFormat(locale, { hour: 'numeric', minute: '2-digit', timeZone: zone }).format(
    at,
  );
const icuDate = (at: Date, zone: string, locale: string) =>
  new Intl.DateTimeFormat(locale, {
    weekday: 'long',
    month: 'long',
    day: 'numeric',
    timeZone: zone,
  }).format(at);

// 22:30 UTC on a Tuesday: still Tuesday evening in New York, already
// Wednesday morning in Istanbul and Tokyo.
const LATE = new Date('2026-12-15T22:30:00Z');
// 00:05 UTC on a Wednesday: Tuesday evening in New York, Wednesday in Istanbul.
const EARLY = new Date('2026-12-16T00:05:00Z');

describe('fmtTime and fmtDate', () => {
  it.each([
    ['en', 'America/New_York', LATE, '5:30 PM', 'Tuesday, December 15'],
    ['en', 'Europe/Istanbul', LATE, '1:30 AM', 'Wednesday, December 16'],
    ['en', 'Asia/Tokyo', EARLY, '9:05 AM', 'Wednesday, December 16'],
    ['tr', 'America/New_York', LATE, '17:30', '15 Aralık Salı'],
    ['tr', 'Europe/Istanbul', LATE, '1:30', '16 Aralık Çarşamba'],
    ['tr', 'Europe/Istanbul', EARLY, '3:05', '16 Aralık Çarşamba'],
    ['de', 'America/New_York', EARLY, '19:05', 'Dienstag, 15. Dezember'],
    ['de', 'Europe/Berlin', LATE, '23:30', 'Dienstag, 15. Dezember'],
    ['de', 'Asia/Tokyo', LATE, '7:30', 'Mittwoch, 16. Dezember'],
  ])('%s in %s at %s', (locale, zone, at, time, date) => {
    expect(plain(fmtTime(at, zone, locale))).toBe(time);
    expect(plain(fmtDate(at, zone, locale))).toBe(date);
    expect(fmtTime(at, zone, locale)).toBe(icuTime(at, zone, locale));
    expect(fmtDate(at, zone, locale)).toBe(icuDate(at, zone, locale));
  });

  it('takes epoch milliseconds as well as dates', () => {
    expect(fmtTime(LATE.getTime(), 'UTC', 'de')).toBe('22:30');
    expect(fmtDate(LATE.getTime(), 'UTC', 'de')).toBe('Dienstag, 15. Dezember');
  });

  it.each([
    ['a region the table lacks', 'de-AT', 'Dienstag, 15. Dezember'],
    ['a well-formed unsupported language', 'xx', 'Tuesday, December 15'],
    ['a malformed tag', 'en_US', 'Tuesday, December 15'],
    ['an empty locale', '', 'Tuesday, December 15'],
  ])('serves %s without failing', (_what, locale, date) => {
    expect(fmtDate(LATE, 'UTC', locale)).toBe(date);
    expect(fmtTime(LATE, 'UTC', locale)).toMatch(/^(22:30|10:30\sPM)$/);
  });

  it('shows nothing for a time that cannot be read', () => {
    expect(fmtTime(new Date('not a time'), 'UTC', 'en')).toBe('');
    expect(fmtDate(Number.NaN, 'UTC', 'en')).toBe('');
  });
});

describe('an unknown time zone', () => {
  const systemZone = process.env.TZ;
  afterEach(() => {
    if (systemZone === undefined) delete process.env.TZ;
    else process.env.TZ = systemZone;
    resetFormats();
  });

  it.each([
    // system zone, locale, time in the system zone (two-digit hour), its date in English
    ['Asia/Tokyo', 'en', LATE, '07:30 AM', 'Wed Dec 16 2026'],
    ['America/New_York', 'de', LATE, '17:30', 'Tue Dec 15 2026'],
    ['America/New_York', 'tr', EARLY, '19:05', 'Tue Dec 15 2026'],
    ['Europe/Istanbul', 'en_US', EARLY, '03:05 AM', 'Wed Dec 16 2026'],
  ])('in system zone %s with locale %s', (system, locale, at, time, date) => {
    process.env.TZ = system;
    resetFormats();
    for (const zone of ['Mars/Olympus_Mons', '']) {
      expect(plain(fmtTime(at, zone, locale))).toBe(time);
      expect(fmtDate(at, zone, locale)).toBe(date);
    }
  });

  it('pads a single-digit day in the fixed date form', () => {
    process.env.TZ = 'UTC';
    resetFormats();
    expect(fmtDate(new Date('2026-03-05T12:00:00Z'), 'Nowhere/Town', 'de')).toBe('Thu Mar 05 2026');
  });
});
