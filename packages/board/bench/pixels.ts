// Runs inside Chromium: how far two buffers of the same size are apart.

/** Pixels that differ (premultiplied: an almost transparent pixel has no meaningful colour). */
export function compare(
  x: CanvasRenderingContext2D,
  y: CanvasRenderingContext2D,
  w: number,
  h: number,
) {
  const a = x.getImageData(0, 0, w, h).data;
  const b = y.getImageData(0, 0, w, h).data;
  let differing = 0;
  let maxDiff = 0;
  for (let i = 0; i < a.length; i += 4) {
    const aa = a[i + 3] as number;
    const ba = b[i + 3] as number;
    let d = Math.abs(aa - ba);
    for (let k = 0; k < 3; k++) {
      d = Math.max(d, Math.abs(((a[i + k] as number) * aa - (b[i + k] as number) * ba) / 255));
    }
    if (d > 0.5) differing++;
    if (d > maxDiff) maxDiff = d;
  }
  return { differing, maxDiff: Math.round(maxDiff), total: a.length / 4 };
}
