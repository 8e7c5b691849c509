import { useLayoutEffect, useState, useSyncExternalStore } from 'react';
import type { Stroke } from '../model.ts';
import { PenController, type PenContext, type PenState } from '../pen.ts';

/**
 * The pen for as long as the board is shown. The context is handed over after
 * every render, before the board paints, so that a lock or a page turn reaches
 * the stroke in progress at once; `onLive` is the first one given.
 */
export function usePen(
  ctx: PenContext,
  onLive: (live: Stroke | null) => void,
): [PenController, PenState] {
  const [pen] = useState(() => new PenController(ctx, onLive));
  useLayoutEffect(() => {
    pen.update(ctx);
  });
  const state = useSyncExternalStore(pen.subscribe, pen.snapshot, pen.snapshot);
  return [pen, state];
}
