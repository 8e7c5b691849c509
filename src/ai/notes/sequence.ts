// Segment numbers, one counter per meeting for the whole run of the program.
// Every session of a meeting (notes switched off and on, a new microphone
// track) continues the same count, so that the room service can store
// uploads idempotently by number.

export class SequenceCounters {
  private readonly next = new Map<string, number>();

  /** The meeting's next number: 0 first, then one more each time. */
  take(code: string): number {
    const seq = this.next.get(code) ?? 0;
    this.next.set(code, seq + 1);
    return seq;
  }
}

/** The program's one set of counters, shared by every session. */
export const meetingSequences = new SequenceCounters();
