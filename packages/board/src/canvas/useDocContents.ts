import { useCallback, useMemo, useRef, useSyncExternalStore } from 'react';
import type * as Y from 'yjs';
import {
  erasableOf,
  onPage,
  pageCount as countPages,
  readImages,
  readStrokes,
  readTexts,
  type BoardImage,
  type BoardText,
  type Stroke,
} from '../model.ts';

/** What one page of the document holds, as checked by the model. */
export interface PageContents {
  strokes: Stroke[];
  texts: BoardText[];
  images: BoardImage[];
}

export interface DocContents {
  /** The page shown. */
  page: PageContents;
  /** How many pages the page bar offers. */
  pageCount: number;
  /** Every picture address on any page, once each; a new list only when the addresses change. */
  srcs: string[];
}

/** A counter raised after every change to strokes, texts or pictures. */
function useArraysVersion(doc: Y.Doc): number {
  const counter = useRef(0);
  const subscribe = useCallback(
    (onChange: () => void) => {
      const arrays = erasableOf(doc);
      const bump = () => {
        counter.current += 1;
        onChange();
      };
      for (const arr of arrays) arr.observeDeep(bump);
      return () => {
        for (const arr of arrays) arr.unobserveDeep(bump);
      };
    },
    [doc],
  );
  return useSyncExternalStore(
    subscribe,
    () => counter.current,
    () => counter.current,
  );
}

/** What the document holds for the page shown, read again only after the document changes. */
export function useDocContents(doc: Y.Doc, page: number): DocContents {
  const version = useArraysVersion(doc);
  const all = useMemo(
    () => ({ strokes: readStrokes(doc), texts: readTexts(doc), images: readImages(doc) }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the version is the change signal
    [doc, version],
  );
  const onThisPage = useMemo(
    () => ({
      strokes: onPage(all.strokes, page),
      texts: onPage(all.texts, page),
      images: onPage(all.images, page),
    }),
    [all, page],
  );
  const pageCount = countPages(page, all.strokes, all.texts, all.images);

  // Handed to the picture loader anew only when the list itself changes.
  const srcKey = JSON.stringify([...new Set(all.images.map((i) => i.src))]);
  const srcs = useMemo(() => JSON.parse(srcKey) as string[], [srcKey]);
  return { page: onThisPage, pageCount, srcs };
}
