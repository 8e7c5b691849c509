import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SERVICE_WAIT_MS, settleWithin } from './patience.ts';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

/** A request that answers after `after` ms (never when null), the way `how` says. */
function request(after: number | null, how: 'answers' | 'fails'): Promise<string> {
  return new Promise((resolve, reject) => {
    if (after === null) return;
    setTimeout(() => (how === 'answers' ? resolve('ok') : reject(new Error('offline'))), after);
  });
}

describe('settleWithin', () => {
  it.each([
    ['answers early', 300, 'answers', 300],
    ['fails early', 300, 'fails', 300],
    ['answers just in time', SERVICE_WAIT_MS - 1, 'answers', SERVICE_WAIT_MS - 1],
    ['answers too late', SERVICE_WAIT_MS + 500, 'answers', SERVICE_WAIT_MS],
    ['fails too late', SERVICE_WAIT_MS + 500, 'fails', SERVICE_WAIT_MS],
    ['never answers', null, 'answers', SERVICE_WAIT_MS],
  ] as const)('a request that %s: settles after %s ms', async (_n, after, how, settlesAt) => {
    let settled = false;
    void settleWithin(request(after, how), SERVICE_WAIT_MS).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(settlesAt - 1);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
  });

  it('leaves no timer behind once the request answered', async () => {
    await settleWithin(Promise.resolve('ok'), SERVICE_WAIT_MS);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('waits a few seconds, not long enough to keep a wall in a call nobody answers for', () => {
    expect(SERVICE_WAIT_MS).toBeGreaterThanOrEqual(2_000);
    expect(SERVICE_WAIT_MS).toBeLessThanOrEqual(10_000);
  });
});
