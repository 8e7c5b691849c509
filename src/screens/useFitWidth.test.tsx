// @vitest-environment jsdom
import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useFitWidth } from './useFitWidth.ts';

const STYLE_SIZE = 184;

/**
 * An element with a layout of its own: the text is `perPx` wide per pixel of font size, and
 * the box is `room(size)` wide (a column sized partly by its content narrows with the text).
 */
function element(perPx: number, room: (size: number) => number) {
  const el = document.createElement('div');
  const size = () => Number.parseFloat(el.style.fontSize) || STYLE_SIZE;
  Object.defineProperty(el, 'scrollWidth', { get: () => Math.round(size() * perPx) });
  Object.defineProperty(el, 'clientWidth', { get: () => room(size()) });
  return el;
}

afterEach(() => vi.restoreAllMocks());

describe('useFitWidth', () => {
  it.each([
    { name: 'text that fits keeps its style size', perPx: 2, room: () => 492, size: '' },
    { name: 'text too wide for a fixed box shrinks to it', perPx: 792 / 184, room: () => 492 },
    // The case seen at 10:22 PM on a 1024 px wide room screen: one proportional step left the
    // clock 2 px wider than its column, which had narrowed with it.
    {
      name: 'a box that narrows with the text still ends up holding it',
      perPx: 792 / 184,
      room: (size: number) => (size >= 150 ? 492 : 489),
    },
    { name: 'a box with no width yet changes nothing', perPx: 4, room: () => 0, size: '' },
  ])('$name', ({ perPx, room, size }) => {
    const el = element(perPx, room);
    vi.spyOn(window, 'getComputedStyle').mockImplementation(
      () => ({ fontSize: el.style.fontSize || `${STYLE_SIZE}px` }) as CSSStyleDeclaration,
    );
    renderHook(() => useFitWidth({ current: el }, '10:22 PM'));
    if (size !== undefined) expect(el.style.fontSize).toBe(size);
    else expect(el.scrollWidth).toBeLessThanOrEqual(el.clientWidth);
  });

  it('fits again when the window is resized', () => {
    let column = 800;
    const el = element(792 / 184, () => column);
    vi.spyOn(window, 'getComputedStyle').mockImplementation(
      () => ({ fontSize: el.style.fontSize || `${STYLE_SIZE}px` }) as CSSStyleDeclaration,
    );
    renderHook(() => useFitWidth({ current: el }, '10:22 PM'));
    expect(el.style.fontSize).toBe('');
    column = 489;
    window.dispatchEvent(new Event('resize'));
    expect(el.scrollWidth).toBeLessThanOrEqual(489);
  });
});
