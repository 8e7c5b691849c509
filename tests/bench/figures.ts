// What every benchmark reports with its figures: the machine's load, and
// percentiles of a set of delays.
import { readFileSync } from 'node:fs';

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The 1, 5 and 15 minute load averages, as /proc gives them. */
export const loadAverage = () =>
  readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

function quantile(sorted: number[], q: number): number {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)]!;
}

/** Count, p50, p95, minimum and maximum, rounded to whole units. */
export function summary(values: number[]) {
  const s = [...values].sort((a, b) => a - b);
  return {
    count: s.length,
    p50: Math.round(quantile(s, 0.5)),
    p95: Math.round(quantile(s, 0.95)),
    min: Math.round(s[0] ?? NaN),
    max: Math.round(s.at(-1) ?? NaN),
  };
}
