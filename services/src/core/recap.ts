/** One stored transcript segment as the recap reads it. */
export interface SpokenSegment {
  /** Who spoke it: stable within the meeting. */
  participant: string;
  /** The name shown for that participant. */
  speaker: string;
  seq: number;
  spokenAt: number;
  durationMs: number;
  text: string;
  language: string | null;
}

const clock = (at: number) => new Date(at).toISOString().slice(11, 19);

/**
 * The meeting's notes as the local stack drafts them: no summarising, just
 * everything that was said, grouped by speaker (in the order they first spoke)
 * and in the order it was said within each speaker's part. Times are UTC.
 */
export function draftRecap(
  meeting: { title: string; code: string },
  segments: readonly SpokenSegment[],
  draftedAt: number,
): string {
  const head = `Notes of "${meeting.title}" (${meeting.code}), drafted ${new Date(draftedAt).toISOString()}`;
  if (segments.length === 0) return `${head}\n\nNothing was transcribed.\n`;

  const ordered = [...segments].sort(
    (a, b) =>
      a.spokenAt - b.spokenAt || a.seq - b.seq || a.participant.localeCompare(b.participant),
  );
  const parts = new Map<string, { speaker: string; lines: string[] }>();
  for (const s of ordered) {
    let part = parts.get(s.participant);
    if (!part) parts.set(s.participant, (part = { speaker: s.speaker, lines: [] }));
    part.lines.push(`  ${clock(s.spokenAt)}  ${s.text}`);
  }
  const first = ordered[0]!;
  const last = ordered.reduce((a, b) =>
    b.spokenAt + b.durationMs > a.spokenAt + a.durationMs ? b : a,
  );
  const span = `${clock(first.spokenAt)} to ${clock(last.spokenAt + last.durationMs)} UTC`;
  const count = (n: number, one: string) => `${n} ${one}${n === 1 ? '' : 's'}`;
  const summary = `${count(parts.size, 'speaker')}, ${count(ordered.length, 'segment')}, ${span}`;
  const body = [...parts.values()].map((p) => `${p.speaker}\n${p.lines.join('\n')}`);
  return `${head}\n${summary}\n\n${body.join('\n\n')}\n`;
}
