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
