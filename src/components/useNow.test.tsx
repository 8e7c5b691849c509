// @vitest-environment jsdom
import { act, fireEvent, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MINUTE_CHECK_MS, useMinuteNow, useNow } from './useNow.ts';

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
  // Opened at 08:00:00.700: the first minute turns 59.3 s later.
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

  it('draws its owner once a minute, as the minute begins, and sleeps in between', () => {
    const { result, draws, unmount } = mount();
    expect(result.current).toBe(opened);
    const first = draws();
    wait(59_299);
    expect(result.current).toBe(opened);
    expect(draws()).toBe(first);
    wait(1);
    expect(result.current).toBe(Date.parse('2026-12-16T08:01:00Z'));
    expect(draws()).toBe(first + 1);
    for (let i = 0; i < 59; i += 1) wait(60_000);
    expect(new Date(result.current).toISOString()).toBe('2026-12-16T09:00:00.000Z');
    expect(draws()).toBe(first + 60);
    // One timer at a time, and none left once the owner is gone.
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ['set forward while the timer waits', 25 * 60_000],
    ['set back while the timer waits', -25 * 60_000],
  ])('follows a wall clock %s within one look', (_w, jump) => {
    const { shown } = mount();
    vi.setSystemTime(opened + jump);
    wait(MINUTE_CHECK_MS);
    expect(shown()).toBe(minute(Date.now()));
  });

  it('a timer that fires a moment before the minute waits for the minute', () => {
    const { result, draws } = mount();
    const first = draws();
    wait(50_000);
    // The wall clock was slowed a little: the timer's moment comes 30 ms before its minute.
    vi.setSystemTime(Date.now() - 30);
    wait(9_300);
    expect(result.current).toBe(opened);
    wait(30);
    expect(result.current).toBe(Date.parse('2026-12-16T08:01:00Z'));
    expect(draws()).toBe(first + 1);
  });

  it.each([
    ['shown again', () => fireEvent(document, new Event('visibilitychange'))],
    ['focused again', () => fireEvent(window, new Event('focus'))],
    ['brought back from the cache', () => fireEvent(window, new Event('pageshow'))],
  ])('looks at the wall clock at once when the window is %s', (_w, event) => {
    const { shown } = mount();
    vi.setSystemTime(opened + 3 * 60 * 60_000);
    act(event);
    expect(shown()).toBe(minute(Date.now()));
    expect(vi.getTimerCount()).toBe(1);
  });
});
