/** Offset of `timeZone` from UTC at instant `at`, in milliseconds. */
export function zoneOffset(timeZone: string, at: number): number {
  const parts = new Intl.DateTimeFormat('en-US', {
    timeZone,
    hourCycle: 'h23',
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
  }).formatToParts(new Date(at));
  const get = (type: string) => Number(parts.find((p) => p.type === type)?.value ?? 0);
  const wall = Date.UTC(
    get('year'),
    get('month') - 1,
    get('day'),
    get('hour'),
    get('minute'),
    get('second'),
  );
  return wall - Math.floor(at / 1000) * 1000;
}

/** The instant at which the local day containing `at` begins in `timeZone`. */
export function startOfDay(timeZone: string, at: number): number {
  const local = at + zoneOffset(timeZone, at);
  const midnightWall = local - (((local % 86_400_000) + 86_400_000) % 86_400_000);
  // The offset at midnight may differ from the one at `at` (a DST change that day).
  return midnightWall - zoneOffset(timeZone, midnightWall - zoneOffset(timeZone, at));
}

/** Local day bounds [start, end) of the day containing `at`. */
export function dayBounds(timeZone: string, at: number): [number, number] {
  const start = startOfDay(timeZone, at);
  const end = startOfDay(timeZone, start + 36 * 3_600_000);
  return [start, end];
}

export function startOfMonthUtc(at: number): number {
  const d = new Date(at);
  return Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), 1);
}

export const iso = (ms: number) => new Date(ms).toISOString();
