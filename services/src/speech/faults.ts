// Trouble on demand, for tests: the speech service refuses, fails, drops or
// stalls the next connections, or the ones open now.

/** What the service lets the fault controls do to an open stream. */
export interface StreamHandle {
  fail(code: number, message: string): void;
  drop(): void;
}

export type AfterConfig = { kind: 'error'; code: number; message: string } | { kind: 'drop' };

const DEFAULT_MESSAGES: Record<number, string> = {
  400: 'The request was refused (fault injected).',
  401: 'The key was refused (fault injected).',
  408: 'The stream timed out (fault injected).',
  500: 'The speech service failed (fault injected).',
  503: 'The speech service is busy (fault injected).',
};

function checkCount(count: number): void {
  if (!Number.isInteger(count) || count < 1) throw new Error(`A count must be 1 or more: ${count}`);
}

function checkCode(code: number): void {
  if (!Number.isInteger(code) || code < 400 || code > 599) {
    throw new Error(`An error code must be a whole number from 400 to 599: ${code}`);
  }
}

export class SpeechFaults {
  private refusals = 0;
  private delays: number[] = [];
  private afterConfig: AfterConfig[] = [];
  /** The streams open now; the service keeps this up to date. */
  readonly active = new Set<StreamHandle>();

  /** The next `count` connections are refused with 401, even with a good key (it is spent). */
  refuseKeys(count = 1): void {
    checkCount(count);
    this.refusals += count;
  }

  /** The next `count` connections get this error right after their configuration frame. */
  failNext(code: number, count = 1, message = DEFAULT_MESSAGES[code]): void {
    checkCode(code);
    checkCount(count);
    const text = message ?? `The speech service failed with code ${code} (fault injected).`;
    for (let i = 0; i < count; i++) this.afterConfig.push({ kind: 'error', code, message: text });
  }

  /** The next `count` connections are cut off, without a close frame, after their configuration. */
  dropNext(count = 1): void {
    checkCount(count);
    for (let i = 0; i < count; i++) this.afterConfig.push({ kind: 'drop' });
  }

  /** The next `count` connections wait `ms` before the socket opens. */
  delayOpen(ms: number, count = 1): void {
    if (!Number.isFinite(ms) || ms < 0) throw new Error(`A delay must be 0 ms or more: ${ms}`);
    checkCount(count);
    for (let i = 0; i < count; i++) this.delays.push(ms);
  }

  /** Every stream open now gets this error and is closed. */
  failActive(code: number, message = DEFAULT_MESSAGES[code]): void {
    checkCode(code);
    const text = message ?? `The speech service failed with code ${code} (fault injected).`;
    for (const stream of [...this.active]) stream.fail(code, text);
  }

  /** Every stream open now is cut off without a close frame. */
  dropActive(): void {
    for (const stream of [...this.active]) stream.drop();
  }

  /** Forgets every fault still waiting for a connection. */
  clear(): void {
    this.refusals = 0;
    this.delays = [];
    this.afterConfig = [];
  }

  // ---- taken by the service, one connection at a time ----

  takeDelay(): number {
    return this.delays.shift() ?? 0;
  }

  takeRefusal(): boolean {
    if (this.refusals === 0) return false;
    this.refusals -= 1;
    return true;
  }

  takeAfterConfig(): AfterConfig | undefined {
    return this.afterConfig.shift();
  }
}
