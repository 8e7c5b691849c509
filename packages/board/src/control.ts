// The two maps of the board document: `view` (the page the drawing screens
// show, written by them) and `control` (the host's lock, written only by the
// board server). Any other key in either map is left alone.
import type * as Y from 'yjs';
import { controlOf, isPage, viewOf, type Origin } from './model.ts';

/**
 * Records the page a drawing screen shows. Refuses anything but a
 * non-negative integer, and writes nothing when that page is already recorded:
 * writing the same number again would still reach every connected screen.
 */
export function showPage(doc: Y.Doc, page: number, origin?: Origin): void {
  if (!isPage(page)) return;
  const view = viewOf(doc);
  if (view.get('page') === page) return;
  doc.transact(() => view.set('page', page), origin);
}

/** The recorded page, or undefined when none (or nothing valid) is recorded. */
export function shownPage(doc: Y.Doc): number | undefined {
  const page = viewOf(doc).get('page');
  return isPage(page) ? page : undefined;
}

/** True only when the board server stored exactly `true` under "locked". */
export function isLocked(doc: Y.Doc): boolean {
  return controlOf(doc).get('locked') === true;
}

/**
 * Writes the host's lock into the document. Only the board server calls this;
 * it writes nothing when the document already says so, since every write
 * reaches every connected screen.
 */
export function recordLock(doc: Y.Doc, locked: boolean, origin?: Origin): void {
  const control = controlOf(doc);
  if (control.get('locked') === locked) return;
  doc.transact(() => control.set('locked', locked), origin);
}
