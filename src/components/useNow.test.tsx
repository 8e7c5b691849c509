// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useNow } from './useNow.ts';

beforeEach(() => {
  vi.useFakeTimers();
  // Opened 700 ms into a second: the timer counts from here, not from the full second.
  vi.setSystemTime(new Date('2026-12-16T08:00:00.700Z'));
});
afterEach(() => vi.useRealTimers());

describe('useNow', () => {
  it.each([
    [undefined, 1000],
    [15_000, 15_000],
  ])('with interval %s renews every %i ms from the moment it appears', (interval, every) => {
    const start = Date.now();
    const { result, unmount } = renderHook(() => useNow(interval));
    expect(result.current).toBe(start);
    act(() => vi.advanceTimersByTime(every - 1));
    expect(result.current).toBe(start);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe(start + every);
    act(() => vi.advanceTimersByTime(every * 3));
    expect(result.current).toBe(start + every * 4);
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
