// Clock and agenda formats. Every text is produced by the locale's own patterns
// through the runtime's ICU; the only hand-made form is the fallback date for
// a zone that the locale services do not know.

type Kind = 'time' | 'date' | 'fallbackTime';

const OPTIONS: Record<Kind, Intl.DateTimeFormatOptions> = {
  // The CLDR skeleton "jmm": the locale's hour (12- or 24-hour) and a two-digit minute.
  time: { hour: 'numeric', minute: '2-digit' },
  // The CLDR skeleton "MMMMEEEEd": weekday, day of the month and month, no year.
  date: { weekday: 'long', month: 'long', day: 'numeric' },
  fallbackTime: { hour: '2-digit', minute: '2-digit' },
};

// The clocks and the agenda format on every drawing; building a formatter each
// time would cost far more than formatting. A handful of keys ever occur, but the cache is
// bounded anyway so an odd profile cannot make it grow without end.
const cache = new Map<string, Intl.DateTimeFormat | null>();
const CACHE_LIMIT = 64;

function usableLocale(locale: string): string | undefined {
  try {
    return Intl.getCanonicalLocales(locale)[0];
  } catch {
    // A malformed tag (such as "en_US" or "") is served by the default locale.
    return undefined;
  }
}

function formatter(
  kind: Kind,
  zone: string | undefined,
  locale: string,
): Intl.DateTimeFormat | null {
  const key = `${kind}\u0000${zone ?? ''}\u0000${locale}`;
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  let made: Intl.DateTimeFormat | null;
  try {
    made = new Intl.DateTimeFormat(usableLocale(locale), {
      ...OPTIONS[kind],
      ...(zone === undefined ? {} : { timeZone: zone }),
    });
  } catch {
    // Only an unknown time zone gets here: the locale was made usable above.
    made = null;
  }
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(key, made);
  return made;
}

function toDate(at: Date | number): Date {
  return typeof at === 'number' ? new Date(at) : at;
}

// A time that cannot be read (an agenda entry's unreadable start) is shown as nothing.

/** The time of day in `zone`, in the locale's pattern for an hour and a two-digit minute. */
export function fmtTime(at: Date | number, zone: string, locale: string): string {
  const d = toDate(at);
  if (Number.isNaN(d.getTime())) return '';
  const f = formatter('time', zone, locale) ?? formatter('fallbackTime', undefined, locale);
  return f ? f.format(d) : d.toTimeString().slice(0, 5);
}

/** The date in `zone` as weekday, day and month, in the locale's pattern. */
export function fmtDate(at: Date | number, zone: string, locale: string): string {
  const d = toDate(at);
  if (Number.isNaN(d.getTime())) return '';
  const f = formatter('date', zone, locale);
  // For an unknown zone: the system zone's date in a fixed English form, "Wed Dec 16 2026".
  return f ? f.format(d) : d.toDateString();
}

/** Forgets the cached formatters; the system zone is read when a formatter is made. */
export function resetFormats(): void {
  cache.clear();
}
