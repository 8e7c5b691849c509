import { useLayoutEffect, useState, type RefObject } from 'react';
import { bufferSize } from './paint.ts';

/** The buffer size for an element: its size on screen times the pixel ratio, kept current. */
export function useSurfaceSize(ref: RefObject<HTMLElement | null>): [number, number] {
  const [size, setSize] = useState<[number, number]>([1, 1]);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      const rect = el.getBoundingClientRect();
      const next = bufferSize(rect.width, rect.height, window.devicePixelRatio || 1);
      setSize((prev) => (prev[0] === next[0] && prev[1] === next[1] ? prev : next));
    };
    measure();
    // The window moving to a screen of another density changes the ratio
    // without changing the surface's size.
    let ratioQuery: MediaQueryList | null = null;
    const watchRatio = () => {
      ratioQuery?.removeEventListener('change', onRatio);
      ratioQuery =
        typeof window.matchMedia === 'function'
          ? window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`)
          : null;
      ratioQuery?.addEventListener('change', onRatio);
    };
    const onRatio = () => {
      measure();
      watchRatio();
    };
    watchRatio();
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    window.addEventListener('resize', measure);
    return () => {
      ro?.disconnect();
      window.removeEventListener('resize', measure);
      ratioQuery?.removeEventListener('change', onRatio);
    };
  }, [ref]);
  return size;
}
