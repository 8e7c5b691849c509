// Deterministic random pages for tests and benchmarks: the same start value
// gives the same strokes, so a failing run or a figure can be replayed.
import type { Stroke } from '../src/model.ts';

/** A small generator of numbers in [0, 1) from a start value. */
export function rng(start: number): () => number {
  let a = start >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const INK = ['ink', 'mark', 'good', 'warn'];

/**
 * `count` strokes of 10 to 50 points wandering over page 0, kept left of
 * `right` (a fraction of the page's width), in the four inks and two widths.
 */
export function randomStrokes(count: number, random: () => number, right = 1): Stroke[] {
  const out: Stroke[] = [];
  for (let i = 0; i < count; i++) {
    let x = random() * right;
    let y = random();
    const points: number[] = [x, y];
    const n = 10 + Math.floor(random() * 40);
    for (let k = 0; k < n; k++) {
      x = Math.min(right, Math.max(0, x + (random() - 0.5) * 0.02));
      y = Math.min(1, Math.max(0, y + (random() - 0.5) * 0.02));
      points.push(x, y);
    }
    out.push({
      by: 'bench',
      page: 0,
      color: INK[i % 4] as string,
      width: random() < 0.5 ? 0.0025 : 0.006,
      points,
    });
  }
  return out;
}
