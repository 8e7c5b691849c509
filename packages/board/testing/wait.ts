// Polling helper for tests that wait on sockets and timers they do not own.
export async function until(
  what: string,
  check: () => boolean,
  timeoutMs = 8000,
  everyMs = 10,
): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
