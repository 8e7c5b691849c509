// The document as the canvas needs it, kept up to date from the arrays' own
// change events instead of being read again after every change. An entry is
// checked once, when it arrives; its reader object then stays the same for as
// long as the entry exists, and so does each page's list until that page
// changes. A painter can then tell "strokes were added on top" from "something
// was taken away" by identity alone, and a busy board is never read whole
// again because one stroke arrived.
import type * as Y from 'yjs';
import {
  imagesOf,
  readImage,
  readStroke,
  readText,
  strokesOf,
  textsOf,
  type BoardImage,
  type BoardText,
  type Stroke,
} from './model.ts';

/** What one page holds, each list in document order. */
export interface PageView {
  strokes: readonly Stroke[];
  texts: readonly BoardText[];
  images: readonly BoardImage[];
}

const NONE: readonly never[] = Object.freeze([]);

type Entry = { page: number };

/** One array of the document: its checked entries by position, and each page's list. */
class Kind<T extends Entry> {
  /** One slot per element of the array: its checked entry, or null when it is unreadable. */
  private slots: (T | null)[];
  private readonly pages = new Map<number, readonly T[]>();

  constructor(
    arr: Y.Array<unknown>,
    private readonly read: (e: unknown) => T | null,
  ) {
    this.slots = arr.toArray().map(read);
    const lists = new Map<number, T[]>();
    for (const entry of this.slots) {
      if (!entry) continue;
      const list = lists.get(entry.page);
      if (list) list.push(entry);
      else lists.set(entry.page, [entry]);
    }
    for (const [page, list] of lists) this.pages.set(page, list);
  }

  /** The readable entries of every page, in document order. */
  all(): T[] {
    return this.slots.filter((e): e is T => e !== null);
  }

  list(page: number): readonly T[] {
    return this.pages.get(page) ?? NONE;
  }

  /** Every page that holds at least one readable entry. */
  pageNumbers(): IterableIterator<number> {
    return this.pages.keys();
  }

  /** Applies one change event of the array; answers whether any page's list changed. */
  apply(delta: Y.YArrayEvent<unknown>['changes']['delta']): boolean {
    const dirty = new Set<number>();
    const appended: T[] = [];
    // One pass over the old slots, however many pieces the change has (an
    // undo of a clear puts entries back all over the array).
    const slots: (T | null)[] = [];
    let at = 0;
    let onlyAppends = true;
    const keep = (until: number) => {
      for (; at < until; at++) slots.push(this.slots[at] as T | null);
    };
    for (const op of delta) {
      if (op.retain !== undefined) {
        keep(at + op.retain);
      } else if (op.delete !== undefined) {
        onlyAppends = false;
        for (const end = at + op.delete; at < end; at++) {
          const gone = this.slots[at];
          if (gone) dirty.add(gone.page);
        }
      } else if (op.insert !== undefined) {
        if (at !== this.slots.length) onlyAppends = false;
        for (const raw of op.insert as unknown[]) {
          const entry = this.read(raw);
          slots.push(entry);
          if (!entry) continue;
          dirty.add(entry.page);
          appended.push(entry);
        }
      }
    }
    keep(this.slots.length);
    this.slots = slots;
    if (dirty.size === 0) return false;
    if (onlyAppends) {
      // The usual change, a stroke added at the end: only its page's list grows.
      const grown = new Map<number, T[]>();
      for (const entry of appended) {
        const list = grown.get(entry.page) ?? [...this.list(entry.page)];
        list.push(entry);
        grown.set(entry.page, list);
      }
      for (const [page, list] of grown) this.pages.set(page, list);
      return true;
    }
    const rebuilt = new Map<number, T[]>([...dirty].map((p) => [p, []]));
    for (const entry of this.slots) if (entry) rebuilt.get(entry.page)?.push(entry);
    for (const [page, list] of rebuilt) {
      if (list.length > 0) this.pages.set(page, list);
      else this.pages.delete(page);
    }
    return true;
  }
}

export class BoardReader {
  private readonly strokes: Kind<Stroke>;
  private readonly texts: Kind<BoardText>;
  private readonly images: Kind<BoardImage>;
  private readonly views = new Map<number, PageView>();
  private readonly listeners = new Set<() => void>();
  private changed = false;
  private imagesChanged = false;
  private version = 0;
  private srcList: readonly string[] = NONE;
  private last = 0;

  constructor(doc: Y.Doc) {
    this.strokes = this.follow(strokesOf(doc), readStroke);
    this.texts = this.follow(textsOf(doc), readText);
    this.images = this.follow(imagesOf(doc), readImage, () => (this.imagesChanged = true));
    // One transaction may change all three arrays (clearing a page): tell the
    // listeners once, after every array has been brought up to date.
    doc.on('afterTransaction', () => {
      if (!this.changed) return;
      this.changed = false;
      this.update(this.imagesChanged);
      this.imagesChanged = false;
      for (const listener of [...this.listeners]) listener();
    });
    this.update(true);
  }

  private follow<T extends Entry>(
    arr: Y.Array<unknown>,
    read: (e: unknown) => T | null,
    onChange?: () => void,
  ): Kind<T> {
    const kind = new Kind(arr, read);
    arr.observe((event) => {
      // The delta can only be computed while the event is being handled.
      if (!kind.apply(event.changes.delta)) return;
      this.changed = true;
      onChange?.();
    });
    return kind;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Raised after every transaction that changed what any page holds. */
  snapshot = (): number => this.version;

  /** One page's entries: the same object, and the same lists, until the page changes. */
  page(page: number): PageView {
    let view = this.views.get(page);
    if (!view) {
      const { strokes, texts, images } = this;
      view = { strokes: strokes.list(page), texts: texts.list(page), images: images.list(page) };
      this.views.set(page, view);
    }
    return view;
  }

  /** The highest page holding a readable entry of any kind; 0 when there is none. */
  lastPage(): number {
    return this.last;
  }

  /** Every picture address on any page, once each; a new list only when they change. */
  srcs(): readonly string[] {
    return this.srcList;
  }

  private update(imagesChanged: boolean): void {
    this.version += 1;
    // Over the pages that hold something (at most MAX_PAGES), not the entries.
    let last = 0;
    for (const kind of [this.strokes, this.texts, this.images]) {
      for (const page of kind.pageNumbers()) if (page > last) last = page;
    }
    this.last = last;
    for (const [page, view] of this.views) {
      const same =
        view.strokes === this.strokes.list(page) &&
        view.texts === this.texts.list(page) &&
        view.images === this.images.list(page);
      if (!same) this.views.delete(page);
    }
    if (!imagesChanged) return;
    const srcs = [...new Set(this.images.all().map((i) => i.src))];
    if (srcs.length !== this.srcList.length || srcs.some((s, i) => s !== this.srcList[i])) {
      this.srcList = srcs;
    }
  }
}

const readers = new WeakMap<Y.Doc, BoardReader>();

/**
 * The one reader of a document, made on first use and kept as long as the
 * document: every canvas shown for it (the call screen makes a new one each
 * time the board comes back on stage) shares it, and nothing is left
 * observing after the document is gone.
 */
export function readerOf(doc: Y.Doc): BoardReader {
  let reader = readers.get(doc);
  if (!reader) {
    reader = new BoardReader(doc);
    readers.set(doc, reader);
  }
  return reader;
}
