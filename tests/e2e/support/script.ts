// How the long-running scripts (benchmarks, the soak) end: what they started is stopped first,
// and the exit status says how it went.

/** The stop of what a script has started so far (undefined before it started anything). */
export interface Stop {
  cleanup: () => Promise<void> | undefined;
  /** What is stopped, for the message on a signal. */
  what: string;
}

/**
 * Runs `main` and exits: 0 when it went through, 1 when it failed (with the error printed).
 * With `stop`, an interrupt or hang-up first stops what the script started, then exits with
 * 130; without, signals keep their usual effect (the script cleans up in its own `finally`).
 */
export async function runScript(main: () => Promise<void>, stop?: Stop): Promise<never> {
  for (const signal of stop ? (['SIGINT', 'SIGTERM', 'SIGHUP'] as const) : []) {
    process.once(signal, () => {
      console.error(`${signal}: stopping ${stop?.what}`);
      void (stop?.cleanup() ?? Promise.resolve()).finally(() => process.exit(130));
    });
  }
  try {
    await main();
    process.exit(0);
  } catch (err) {
    console.error(err);
    process.exit(1);
  }
}
