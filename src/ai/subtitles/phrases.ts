// When finished words are ready to translate, and how a speaker's translated
// phrases become one line.

/** Marks that end a phrase when the waiting words end in one of them. */
export const PAUSE_MARKS: ReadonlySet<string> = new Set([
  '.',
  '!',
  '?',
  '\u3002',
  '\uFF01',
  '\uFF1F',
  '\u2026',
  ',',
  ';',
  ':',
  '\u060C',
  '\u061F',
]);

/** More waiting characters than this make a phrase even without a mark. */
export const PHRASE_MAX_WAIT = 80;

/** A line shows at most this many characters of its text, after a "…". */
export const LINE_MAX = 220;

/**
 * Whether `waiting` (already trimmed) goes to translation now: at the end of
 * the sentence, after a pause mark, or once it is long.
 */
export function phraseReady(waiting: string, final: boolean): boolean {
  if (waiting === '') return false;
  return final || PAUSE_MARKS.has(waiting.at(-1) ?? '') || waiting.length > PHRASE_MAX_WAIT;
}

/**
 * The text of a line: the pieces in spoken order up to the first one still
 * under way (null), empty ones left out. A long text keeps its end.
 */
export function lineText(pieces: readonly (string | null)[]): string {
  const ready: string[] = [];
  for (const piece of pieces) {
    if (piece === null) break;
    if (piece !== '') ready.push(piece);
  }
  const text = ready.join(' ').trim();
  if (text.length <= LINE_MAX) return text;
  let tail = text.slice(-LINE_MAX);
  // Never start on the second half of a character outside the basic plane.
  if (/^[\uDC00-\uDFFF]/.test(tail)) tail = tail.slice(1);
  return `\u2026${tail}`;
}
