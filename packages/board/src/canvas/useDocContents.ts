import { useSyncExternalStore } from 'react';
import type * as Y from 'yjs';
import { isPage } from '../model.ts';
import { readerOf, type PageView } from '../reader.ts';

export interface DocContents {
  /** The page shown: the same object, with the same lists, until that page changes. */
  page: PageView;
  /** How many pages the page bar offers. */
  pageCount: number;
  /** Every picture address on any page, once each; a new list only when the addresses change. */
  srcs: readonly string[];
}

/** What the document holds for the page shown, kept current from the document's changes. */
export function useDocContents(doc: Y.Doc, page: number): DocContents {
  const reader = readerOf(doc);
  useSyncExternalStore(reader.subscribe, reader.snapshot, reader.snapshot);
  // Every page that holds something, and the page shown even while it is still empty.
  const pageCount = Math.max(1, reader.lastPage() + 1, isPage(page) ? page + 1 : 1);
  return { page: reader.page(page), pageCount, srcs: reader.srcs() };
}
