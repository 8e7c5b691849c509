import { useLayoutEffect, type RefObject } from 'react';

const FIT_STEPS = 4;

/**
 * Keeps one line of large text inside its box: it is drawn at its style's size
 * and shrunk only when that would run past the box (a 12-hour clock with its
 * day period on a narrow column). Measured again only when the text or the
 * window size changes, so a drawing that changes neither reads no layout.
 */
export function useFitWidth(ref: RefObject<HTMLElement | null>, text: string): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const fit = () => {
      el.style.fontSize = '';
      // The box can narrow with the text (a column sized partly by its content), so one
      // proportional step may still leave a pixel or two over: measure again, a few times.
      for (let step = 0; step < FIT_STEPS; step++) {
        const room = el.clientWidth;
        const needed = el.scrollWidth;
        if (room <= 0 || needed <= room) return;
        const size = Number.parseFloat(getComputedStyle(el).fontSize);
        if (!Number.isFinite(size) || size <= 1) return;
        el.style.fontSize = `${Math.min(size - 1, Math.floor((size * room) / needed))}px`;
      }
    };
    fit();
    window.addEventListener('resize', fit);
    return () => window.removeEventListener('resize', fit);
  }, [ref, text]);
}
