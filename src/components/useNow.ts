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

/** The longest the minute clock waits before it looks at the wall clock again. */
export const MINUTE_CHECK_MS = 10_000;

/**
 * The current time for a clock of hours and minutes: read when the owner
 * appears and again as each minute of the wall clock begins, so the owner is
 * drawn once a minute, on the minute, and the page sleeps in between. Timers
 * run on a steady clock, so a wall clock that is set meanwhile (corrected, or
 * the machine woken from sleep) is caught by a look at least every
 * `MINUTE_CHECK_MS`, and at once when the window is shown or focused again.
 * Every time zone in use is a whole number of minutes from UTC, so a minute
 * begins at the same moment in all of them.
 */
export function useMinuteNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const look = () => {
      clearTimeout(timer);
      const at = Date.now();
      const minute = Math.floor(at / MINUTE_MS);
      setNow((shown) => (Math.floor(shown / MINUTE_MS) === minute ? shown : at));
      // A timer that fires a little before the wall clock's minute only sets the next one.
      timer = setTimeout(look, Math.min(MINUTE_MS - (at % MINUTE_MS), MINUTE_CHECK_MS));
    };
    const onShow = () => {
      if (document.visibilityState === 'visible') look();
    };
    look();
    window.addEventListener('focus', look);
    window.addEventListener('pageshow', look);
    document.addEventListener('visibilitychange', onShow);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('focus', look);
      window.removeEventListener('pageshow', look);
      document.removeEventListener('visibilitychange', onShow);
    };
  }, []);
  return now;
}
