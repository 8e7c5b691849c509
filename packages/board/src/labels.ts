// The board's own words. The app hands in the record of the screen language;
// the English one is the default for anything that shows a board on its own,
// and the app's English texts are built from it rather than written again.

export interface BoardLabels {
  board: string;
  inkInk: string;
  inkMark: string;
  inkGood: string;
  inkWarn: string;
  thin: string;
  thick: string;
  text: string;
  typeHere: string;
  undo: string;
  clear: string;
  pages: string;
  /** Name of one page button: its 1-based number `p` and the page count `n`. */
  page: (p: number, n: number) => string;
  newPage: string;
  live: string;
  offline: string;
  connecting: string;
  lock: string;
  unlock: string;
  lockedNote: string;
}

export const EN_LABELS: BoardLabels = {
  board: 'Board',
  inkInk: 'White pen',
  inkMark: 'Highlighter',
  inkGood: 'Green pen',
  inkWarn: 'Red pen',
  thin: 'Thin',
  thick: 'Thick',
  text: 'Text',
  typeHere: 'Type here',
  undo: 'Undo',
  clear: 'Clear page',
  pages: 'Pages',
  page: (p, n) => `Page ${p} of ${n}`,
  newPage: 'New page',
  live: 'Live',
  offline: 'Offline – keeps your drawing',
  connecting: 'Connecting…',
  lock: 'Lock drawing',
  unlock: 'Let everyone draw',
  lockedNote: 'Only the host is drawing',
};
