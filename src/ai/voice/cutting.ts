// Where the host's finished words are cut into pieces for AI Voice: at once
// after a sentence end, after a clause mark once the piece is long enough, and
// near a fixed length when no mark comes at all.

/** A sentence end, an optional closing mark, then white space or the end of the text. */
export const END = /[.!?\u3002\uFF01\uFF1F\u2026\u061F]["')\]\u00BB\u201D]?(?=\s|$)/gu;

/** A clause mark followed by white space. */
export const CLAUSE = /[,;:\u060C\u3001\uFF0C\uFF1B\uFF1A\u2014\u2013](?=\s)/gu;

/** A clause mark counts once the piece up to and including it is this long. */
export const CLAUSE_MIN = 45;

/** With no mark at all, text waiting beyond this length is cut. */
export const MAX = 140;

// A cut at a space is taken only beyond this position; else the cut is at MAX.
const MIN_SPACE_CUT = 40;

function lastMatchEnd(pattern: RegExp, text: string): number | null {
  let end: number | null = null;
  for (const m of text.matchAll(pattern)) end = m.index + m[0].length;
  return end;
}

function lastSpaceAtOrBefore(text: string, position: number): number {
  for (let i = Math.min(position, text.length - 1); i >= 0; i--) {
    if (/\s/.test(text[i] ?? '')) return i;
  }
  return -1;
}

function isLowSurrogate(text: string, i: number): boolean {
  const c = text.charCodeAt(i);
  return c >= 0xdc00 && c <= 0xdfff;
}

/**
 * Where to cut `rest`, the finished words not dealt with yet, or null to
 * wait for more. `final` says that the sentence has ended.
 */
export function findCut(rest: string, final: boolean): number | null {
  if (final) return rest.length;

  const end = lastMatchEnd(END, rest);
  if (end !== null) return end;

  const clause = lastMatchEnd(CLAUSE, rest);
  if (clause !== null && rest.slice(0, clause).trimStart().length >= CLAUSE_MIN) return clause;

  if (rest.length > MAX) {
    const space = lastSpaceAtOrBefore(rest, MAX);
    if (space > MIN_SPACE_CUT) return space;
    // Never split a character outside the basic plane in two.
    return isLowSurrogate(rest, MAX) ? MAX - 1 : MAX;
  }
  return null;
}
