import { useEffect, useState } from 'react';

/**
 * The current time in epoch milliseconds: read when the owner appears, then
 * renewed every `intervalMs` on a timer started at that moment (not aligned to
 * the minute). The timer stops when the owner goes.
 */
export function useNow(intervalMs = 1000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(id);
  }, [intervalMs]);
  return now;
}

const MINUTE_MS = 60_000;

/**
 * The current time for a clock of hours and minutes: looked at every second
 * while the owner is shown, like `useNow`, so a minute, a new day or a wall
 * clock that was set meanwhile shows within a second. The value changes only
 * when the wall clock's minute does: in between nothing the owner shows would
 * change, and drawing a whole screen every second for nothing is most of what
 * an idle wall costs. Every time zone in use is a whole number of minutes from
 * UTC, so a minute begins at the same moment in all of them.
 */
export function useMinuteNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = setInterval(() => {
      const at = Date.now();
      setNow((shown) =>
        Math.floor(shown / MINUTE_MS) === Math.floor(at / MINUTE_MS) ? shown : at,
      );
    }, 1000);
    return () => clearInterval(id);
  }, []);
  return now;
}
