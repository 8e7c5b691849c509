// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useMinuteNow, useNow } from './useNow.ts';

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

describe('useMinuteNow', () => {
  // Opened at 08:00:00.700: looked at every second from then, so the first minute shows at
  // 08:01:00.700.
  const opened = Date.parse('2026-12-16T08:00:00.700Z');
  const minute = (at: number) => Math.floor(at / 60_000);

  function mount() {
    let draws = 0;
    const hook = renderHook(() => {
      draws += 1;
      return useMinuteNow();
    });
    return { ...hook, draws: () => draws, shown: () => minute(hook.result.current) };
  }
  const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it('looks every second but draws its owner only when the minute changes', () => {
    const { result, draws, unmount } = mount();
    expect(result.current).toBe(opened);
    const first = draws();
    wait(59_999);
    expect(result.current).toBe(opened);
    expect(draws()).toBe(first);
    wait(1);
    expect(result.current).toBe(Date.parse('2026-12-16T08:01:00.700Z'));
    expect(draws()).toBe(first + 1);
    for (let i = 0; i < 59; i += 1) wait(60_000);
    expect(new Date(result.current).toISOString()).toBe('2026-12-16T09:00:00.700Z');
    expect(draws()).toBe(first + 60);
    // One timer, and none left once the owner is gone.
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ['set forward', 25 * 60_000],
    ['set back', -25 * 60_000],
    ['set forward by less than a minute, across one', 59_500],
  ])('follows a wall clock %s within a second', (_w, jump) => {
    const { shown, draws } = mount();
    const first = draws();
    vi.setSystemTime(opened + jump);
    wait(1000);
    expect(shown()).toBe(minute(Date.now()));
    expect(draws()).toBe(first + 1);
  });
});
