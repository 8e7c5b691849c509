/**
 * How long leaving and ending wait for the room service. Its answer changes nothing on this
 * screen (a failure is ignored too), so a hung request must not keep the wall in the call.
 */
export const SERVICE_WAIT_MS = 4_000;

/**
 * Settles once `request` settles, either way, or once `ms` have passed, whichever comes first.
 * The request itself is left to finish or fail on its own; nothing waits for it any longer.
 */
export function settleWithin(request: Promise<unknown>, ms: number): Promise<void> {
  return new Promise<void>((done) => {
    const timer = setTimeout(done, ms);
    const finish = () => {
      clearTimeout(timer);
      done();
    };
    request.then(finish, finish);
  });
}
