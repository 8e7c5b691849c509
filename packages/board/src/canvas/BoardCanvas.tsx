// The board as people see and use it: one page of the shared document, pens,
// text, undo, clear, the page bar, the connection status and the host's lock.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type CSSProperties,
  type KeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import type * as Y from 'yjs';
import { LOCAL, type BoardDoc } from '../connection.ts';
import { showPage } from '../control.ts';
import { EN_LABELS, type BoardLabels } from '../labels.ts';
import {
  clearPage,
  erasableOf,
  INKS,
  inkColor,
  MAX_PAGES,
  MAX_TEXT,
  normalise,
  onPage,
  pageCount as countPages,
  readImages,
  readStrokes,
  readTexts,
  shouldKeep,
  strokesOf,
  textsOf,
  type BoardTheme,
  type InkName,
  type Stroke,
} from '../model.ts';
import { bufferSize, LayeredPainter, LINE_SPACING, TEXT_FONT } from './paint.ts';
import { BOARD_UI, type BoardUi } from './theme.ts';
import { resolveAgainst, usePictures } from './usePictures.ts';

/** Thin and thick line width, as fractions of the board's width. */
export const WIDTHS = [0.0025, 0.006] as const;
/** Text size (fraction of the board's height) while thick, and while thin. */
export const TEXT_SIZES = [0.055, 0.034] as const;
const MIN_FIELD_FONT = 12;

export const INK_LABEL: Record<InkName, keyof BoardLabels> = {
  ink: 'inkInk',
  mark: 'inkMark',
  good: 'inkGood',
  warn: 'inkWarn',
};

export interface BoardCanvasProps {
  board: BoardDoc;
  /** Participant id written into everything this screen adds. */
  by: string;
  page: number;
  onTurn: (page: number) => void;
  onPagesChange?: (count: number) => void;
  canDraw: boolean;
  isHost: boolean;
  onLockChange?: (locked: boolean) => void;
  theme?: BoardTheme;
  labels?: BoardLabels;
  /** From a picture's `src` to the address to fetch; wins over `pictureBase`. */
  resolvePicture?: (src: string) => string;
  /** Base address that relative picture addresses are resolved against (the room service). */
  pictureBase?: string;
  pictureToken?: string;
}

interface Typing {
  x: number;
  y: number;
  size: number;
  font: number;
  text: string;
}

interface Drawing {
  pointer: number;
  stroke: Stroke;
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

export function BoardCanvas(props: BoardCanvasProps): ReactNode {
  const {
    board,
    by,
    page,
    onTurn,
    onPagesChange,
    canDraw,
    isHost,
    onLockChange,
    theme = 'dark',
    labels = EN_LABELS,
    resolvePicture,
    pictureBase,
    pictureToken,
  } = props;
  const { doc, undo } = board;
  const ui = BOARD_UI[theme];

  const [pen, setPen] = useState<InkName>('ink');
  const [width, setWidth] = useState<number>(WIDTHS[0]);
  const [textMode, setTextMode] = useState(false);
  const [typing, setTyping] = useState<Typing | null>(null);
  const typingRef = useRef<Typing | null>(null);
  /** Whether a text field was open when the text tool was pressed. */
  const fieldAtPress = useRef(false);
  const drawingRef = useRef<Drawing | null>(null);
  const surfaceRef = useRef<HTMLDivElement | null>(null);
  const baseRef = useRef<HTMLCanvasElement | null>(null);
  const liveRef = useRef<HTMLCanvasElement | null>(null);
  const textRef = useRef<HTMLCanvasElement | null>(null);
  const painterRef = useRef<LayeredPainter | null>(null);
  const [size, setSize] = useState<[number, number]>([1, 1]);
  const latest = useRef({ canDraw, page, by, pen });
  useLayoutEffect(() => {
    latest.current = { canDraw, page, by, pen };
  });

  // What the document holds, read again only after it changes.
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

  // Handed to the loader anew only when the list itself changes.
  const srcKey = JSON.stringify([...new Set(all.images.map((i) => i.src))]);
  const srcs = useMemo(() => JSON.parse(srcKey) as string[], [srcKey]);
  const resolve = useMemo(
    () => resolvePicture ?? resolveAgainst(pictureBase),
    [resolvePicture, pictureBase],
  );
  const { pictures, version: pictureVersion } = usePictures(srcs, resolve, pictureToken);

  // Undo availability follows the history. An undo whose steps had nothing
  // left to take back (someone else cleared them) empties the history without
  // any event, so it is read again after every undo too.
  const [canUndo, setCanUndo] = useState(() => undo.undoStack.length > 0);
  useEffect(() => {
    const read = () => setCanUndo(undo.undoStack.length > 0);
    read();
    undo.on('stack-item-added', read);
    undo.on('stack-item-popped', read);
    undo.on('stack-cleared', read);
    return () => {
      undo.off('stack-item-added', read);
      undo.off('stack-item-popped', read);
      undo.off('stack-cleared', read);
    };
  }, [undo]);

  useEffect(() => {
    onPagesChange?.(pageCount);
  }, [pageCount, onPagesChange]);

  // Only a screen that may draw tells the others which page it shows.
  useEffect(() => {
    if (canDraw) showPage(doc, page, LOCAL);
  }, [doc, page, canDraw]);

  // The buffer follows the surface's size times the pixel ratio.
  useLayoutEffect(() => {
    const el = surfaceRef.current;
    if (!el) return;
    const measure = () => {
      const rect = el.getBoundingClientRect();
      const next = bufferSize(rect.width, rect.height, window.devicePixelRatio || 1);
      setSize((prev) => (prev[0] === next[0] && prev[1] === next[1] ? prev : next));
    };
    measure();
    // The window moving to a screen of another density changes the ratio
    // without changing the surface's size.
    let ratioQuery: MediaQueryList | null = null;
    const watchRatio = () => {
      ratioQuery?.removeEventListener('change', onRatio);
      ratioQuery =
        typeof window.matchMedia === 'function'
          ? window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`)
          : null;
      ratioQuery?.addEventListener('change', onRatio);
    };
    const onRatio = () => {
      measure();
      watchRatio();
    };
    watchRatio();
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    window.addEventListener('resize', measure);
    return () => {
      ro?.disconnect();
      window.removeEventListener('resize', measure);
      ratioQuery?.removeEventListener('change', onRatio);
    };
  }, []);

  const liveOnPage = useCallback(
    (d: Drawing | null) => (d && d.stroke.page === latest.current.page ? d.stroke : null),
    [],
  );

  useLayoutEffect(() => {
    const base = baseRef.current?.getContext('2d');
    const live = liveRef.current?.getContext('2d');
    const text = textRef.current?.getContext('2d');
    if (!base || !live || !text) return;
    if (!painterRef.current) painterRef.current = new LayeredPainter({ base, live, text });
    const painter = painterRef.current;
    painter.resize(size[0], size[1]);
    painter.show({
      theme,
      images: onThisPage.images,
      pictures,
      pictureVersion,
      strokes: onThisPage.strokes,
      texts: onThisPage.texts,
    });
    painter.setLive(liveOnPage(drawingRef.current));
  }, [size, theme, onThisPage, pictures, pictureVersion, liveOnPage]);

  const paintLive = () => painterRef.current?.setLive(liveOnPage(drawingRef.current));

  const closeField = () => {
    typingRef.current = null;
    setTyping(null);
    setTextMode(false);
  };

  const commitText = () => {
    const t = typingRef.current;
    if (!t) return;
    closeField();
    const now = latest.current;
    if (!now.canDraw) return;
    const text = t.text.trim();
    if (text === '') return;
    doc.transact(() => {
      textsOf(doc).push([
        { by: now.by, page: now.page, color: now.pen, x: t.x, y: t.y, size: t.size, text },
      ]);
    }, LOCAL);
  };

  // The host locked the board: the stroke in progress leaves the board, the
  // open field closes unsaved, text mode ends.
  useLayoutEffect(() => {
    if (canDraw) return;
    if (drawingRef.current) {
      drawingRef.current = null;
      painterRef.current?.setLive(null);
    }
    typingRef.current = null;
  }, [canDraw]);
  const [seenCanDraw, setSeenCanDraw] = useState(canDraw);
  if (seenCanDraw !== canDraw) {
    setSeenCanDraw(canDraw);
    if (!canDraw) {
      setTyping(null);
      setTextMode(false);
    }
  }

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!latest.current.canDraw) return;
    const el = e.currentTarget;
    const rect = el.getBoundingClientRect();
    const [x, y] = normalise(e.clientX, e.clientY, rect.left, rect.top, rect.width, rect.height);
    if (typingRef.current) {
      commitText();
      return;
    }
    if (textMode) {
      // The press's own mousedown would move the focus to the page right after the new field
      // took it, and that blur closes the field at once: keep the browser from acting on it.
      e.preventDefault();
      const size = width === WIDTHS[1] ? TEXT_SIZES[0] : TEXT_SIZES[1];
      const t = { x, y, size, font: Math.max(MIN_FIELD_FONT, size * rect.height), text: '' };
      typingRef.current = t;
      setTyping(t);
      return;
    }
    if (drawingRef.current) return; // one pointer at a time: a resting palm draws nothing
    try {
      el.setPointerCapture(e.pointerId);
    } catch {
      // Capture is a nicety; without it the stroke still ends on release here.
    }
    drawingRef.current = {
      pointer: e.pointerId,
      stroke: { by, page, color: pen, width, points: [x, y] },
    };
    paintLive();
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drawingRef.current;
    if (!d || d.pointer !== e.pointerId) return;
    const rect = e.currentTarget.getBoundingClientRect();
    const native = e.nativeEvent;
    const samples =
      typeof native.getCoalescedEvents === 'function' ? native.getCoalescedEvents() : [];
    const list = samples.length > 0 ? samples : [native];
    for (const s of list) {
      const [x, y] = normalise(s.clientX, s.clientY, rect.left, rect.top, rect.width, rect.height);
      if (shouldKeep(d.stroke.points, x, y)) d.stroke.points.push(x, y);
    }
    paintLive();
  };

  const onPointerEnd = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drawingRef.current;
    if (!d || d.pointer !== e.pointerId) return;
    drawingRef.current = null;
    const stroke = d.stroke;
    if (latest.current.canDraw && stroke.points.length >= 2) {
      doc.transact(() => {
        strokesOf(doc).push([{ ...stroke, points: stroke.points.slice() }]);
      }, LOCAL);
    }
    paintLive();
  };

  const onFieldKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      commitText();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeField();
    }
  };

  const showRail = canDraw || (isHost && onLockChange !== undefined);
  const cursor = !canDraw ? 'default' : textMode ? 'text' : 'crosshair';
  const layer: CSSProperties = {
    position: 'absolute',
    inset: 0,
    width: '100%',
    height: '100%',
    pointerEvents: 'none',
  };

  return (
    <div
      aria-label={labels.board}
      style={{
        position: 'relative',
        width: '100%',
        height: '100%',
        overflow: 'hidden',
        borderRadius: 22,
        backgroundColor: ui.surface,
        backgroundImage: `radial-gradient(circle at 14px 14px, ${ui.grid} 1.2px, transparent 1.6px)`,
        backgroundSize: '28px 28px',
      }}
    >
      <div
        ref={surfaceRef}
        data-testid="board-surface"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerEnd}
        onPointerCancel={onPointerEnd}
        onLostPointerCapture={onPointerEnd}
        style={{ position: 'absolute', inset: 0, touchAction: 'none', cursor }}
      >
        <canvas ref={baseRef} data-layer="base" style={layer} />
        <canvas ref={liveRef} data-layer="live" style={layer} />
        <canvas ref={textRef} data-layer="text" style={layer} />
      </div>

      {typing && (
        <textarea
          aria-label={labels.typeHere}
          autoFocus
          maxLength={MAX_TEXT}
          value={typing.text}
          rows={Math.max(1, typing.text.split('\n').length)}
          onChange={(e) => {
            const t = typingRef.current;
            if (!t) return;
            const next = { ...t, text: e.target.value };
            typingRef.current = next;
            setTyping(next);
          }}
          onKeyDown={onFieldKey}
          onBlur={commitText}
          spellCheck={false}
          style={{
            position: 'absolute',
            left: `${typing.x * 100}%`,
            top: `${typing.y * 100}%`,
            font: `600 ${typing.font}px/${LINE_SPACING} ${TEXT_FONT}`,
            color: inkColor(pen, theme),
            background: 'transparent',
            border: 'none',
            borderLeft: `3px solid ${ui.accent}`,
            padding: '0 0.2em',
            margin: 0,
            minWidth: '8em',
            maxWidth: '70%',
            resize: 'none',
            overflow: 'hidden',
            outline: 'none',
            zIndex: 2,
          }}
        />
      )}

      {showRail && (
        <Rail
          ui={ui}
          labels={labels}
          theme={theme}
          canDraw={canDraw}
          pen={pen}
          textMode={textMode}
          thick={width === WIDTHS[1]}
          canUndo={canUndo}
          locked={board.locked}
          lockAction={isHost ? onLockChange : undefined}
          onPen={(p) => {
            setPen(p);
            setTextMode(false);
          }}
          onWidth={() => setWidth((w) => (w === WIDTHS[1] ? WIDTHS[0] : WIDTHS[1]))}
          onTextPress={() => {
            fieldAtPress.current = typingRef.current !== null;
          }}
          onText={() => {
            // In a browser the press itself has already taken the focus from
            // the field and committed it; the tap that follows must not then
            // turn text mode on again.
            const hadField = fieldAtPress.current || typingRef.current !== null;
            fieldAtPress.current = false;
            if (hadField) commitText();
            else setTextMode((m) => !m);
          }}
          onUndo={() => {
            undo.undo();
            setCanUndo(undo.undoStack.length > 0);
          }}
          onClear={() => clearPage(doc, page, LOCAL)}
        />
      )}

      <PageBar
        ui={ui}
        labels={labels}
        page={page}
        count={pageCount}
        canAdd={canDraw && pageCount < MAX_PAGES}
        onTurn={onTurn}
      />

      <div
        role="status"
        title={labels[board.link]}
        style={{
          position: 'absolute',
          top: 16,
          right: 18,
          display: 'flex',
          alignItems: 'center',
          gap: 8,
          font: '13px system-ui, sans-serif',
          color: ui.ink3,
          zIndex: 3,
          pointerEvents: 'none',
        }}
      >
        <span
          data-testid="board-status-dot"
          style={{
            width: 8,
            height: 8,
            borderRadius: '50%',
            background:
              board.link === 'live' ? ui.go : board.link === 'offline' ? ui.warn : ui.ink3,
          }}
        />
        {board.link !== 'live' && <span>{labels[board.link]}</span>}
      </div>

      {!canDraw && (
        <div
          role="status"
          style={{
            position: 'absolute',
            top: 16,
            left: '50%',
            transform: 'translateX(-50%)',
            padding: '8px 16px',
            borderRadius: 999,
            background: ui.chrome,
            color: ui.ink,
            font: '15px system-ui, sans-serif',
            zIndex: 3,
            pointerEvents: 'none',
          }}
        >
          {labels.lockedNote}
        </div>
      )}
    </div>
  );
}

interface PageBarProps {
  ui: BoardUi;
  labels: BoardLabels;
  page: number;
  count: number;
  canAdd: boolean;
  onTurn: (page: number) => void;
}

/**
 * One button per page in a row that scrolls sideways once it is wider than
 * the board, with "New page" outside the scrolling part so that it is always
 * in reach; the current page is scrolled into view whenever it changes.
 */
function PageBar(p: PageBarProps): ReactNode {
  const { ui, labels, page, count } = p;
  const listRef = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    const current = listRef.current?.querySelector<HTMLElement>('[aria-current="page"]');
    // Not every engine the board is tested in lays out (or scrolls) at all.
    if (current && 'scrollIntoView' in current) {
      current.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    }
  }, [page, count]);
  return (
    <nav
      aria-label={labels.pages}
      style={{
        position: 'absolute',
        left: 16,
        bottom: 16,
        maxWidth: 'calc(100% - 32px)',
        boxSizing: 'border-box',
        display: 'flex',
        gap: 4,
        padding: 4,
        borderRadius: 16,
        background: ui.chrome,
        backdropFilter: 'blur(12px)',
        zIndex: 3,
      }}
    >
      <div
        ref={listRef}
        data-testid="page-list"
        onWheel={(e) => {
          // A mouse wheel turns up and down; the row only scrolls across.
          if (Math.abs(e.deltaY) > Math.abs(e.deltaX)) e.currentTarget.scrollLeft += e.deltaY;
        }}
        style={{
          display: 'flex',
          gap: 4,
          minWidth: 0,
          overflowX: 'auto',
          overflowY: 'hidden',
          overscrollBehavior: 'contain',
          touchAction: 'pan-x',
          scrollbarWidth: 'thin',
          scrollbarColor: `${ui.ink3} transparent`,
          borderRadius: 12,
        }}
      >
        {Array.from({ length: count }, (_, i) => (
          <button
            key={i}
            type="button"
            aria-label={labels.page(i + 1, count)}
            aria-current={i === page ? 'page' : undefined}
            onClick={() => p.onTurn(i)}
            style={pageButton(ui, i === page)}
          >
            {i + 1}
          </button>
        ))}
      </div>
      {p.canAdd && (
        <button
          type="button"
          aria-label={labels.newPage}
          title={labels.newPage}
          onClick={() => p.onTurn(count)}
          style={pageButton(ui, false)}
        >
          <Icon size={18} colour={ui.ink3} d="M12 5v14M5 12h14" />
        </button>
      )}
    </nav>
  );
}

function pageButton(ui: BoardUi, current: boolean): CSSProperties {
  return {
    flex: '0 0 auto',
    minWidth: 44,
    minHeight: 44,
    padding: '0 10px',
    borderRadius: 12,
    border: 'none',
    background: current ? ui.raised : 'transparent',
    color: current ? ui.ink : ui.ink3,
    font: '600 15px system-ui, sans-serif',
    fontVariantNumeric: 'tabular-nums',
    cursor: 'pointer',
    display: 'inline-flex',
    alignItems: 'center',
    justifyContent: 'center',
  };
}

function Icon(props: { d: string; colour: string; size?: number }): ReactNode {
  const size = props.size ?? 24;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke={props.colour}
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d={props.d} />
    </svg>
  );
}

const ICONS = {
  text: 'M5 5h14M12 5v14M9 19h6',
  undo: 'M9 14L4 9l5-5M4 9h10a6 6 0 0 1 0 12h-3',
  clear: 'M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3',
  locked: 'M6 11h12v9H6zM8.5 11V8a3.5 3.5 0 0 1 7 0v3',
  open: 'M6 11h12v9H6zM8.5 11V8a3.5 3.5 0 0 1 6.8-1.2',
};

interface RailProps {
  ui: BoardUi;
  labels: BoardLabels;
  theme: BoardTheme;
  canDraw: boolean;
  pen: InkName;
  textMode: boolean;
  thick: boolean;
  canUndo: boolean;
  locked: boolean;
  lockAction: ((locked: boolean) => void) | undefined;
  onPen: (pen: InkName) => void;
  onWidth: () => void;
  onTextPress: () => void;
  onText: () => void;
  onUndo: () => void;
  onClear: () => void;
}

function Rail(p: RailProps): ReactNode {
  const { ui, labels } = p;
  const button = (marked: boolean, extra: CSSProperties = {}): CSSProperties => ({
    width: 52,
    height: 52,
    flex: '0 0 auto',
    borderRadius: 18,
    border: `2px solid ${marked ? ui.accent : 'transparent'}`,
    background: 'transparent',
    color: ui.ink,
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    padding: 0,
    cursor: 'pointer',
    ...extra,
  });
  const separator = (
    <div
      role="separator"
      style={{ width: 24, height: 1, background: ui.hair, margin: '4px auto', flex: '0 0 auto' }}
    />
  );
  return (
    <div
      role="toolbar"
      aria-label={labels.board}
      aria-orientation="vertical"
      style={{
        position: 'absolute',
        top: 16,
        left: 16,
        display: 'flex',
        flexDirection: 'column',
        gap: 4,
        padding: 6,
        borderRadius: 26,
        background: p.ui.chrome,
        backdropFilter: 'blur(14px)',
        boxShadow: `0 18px 40px -18px rgba(0,0,0,0.6), inset 0 0 0 1px ${ui.hair}`,
        maxHeight: 'calc(100% - 100px)',
        overflowY: 'auto',
        scrollbarWidth: 'none',
        zIndex: 3,
      }}
    >
      {p.canDraw && (
        <>
          {INKS.map((ink) => {
            const marked = p.pen === ink && !p.textMode;
            return (
              <button
                key={ink}
                type="button"
                aria-label={labels[INK_LABEL[ink]] as string}
                title={labels[INK_LABEL[ink]] as string}
                aria-pressed={marked}
                onClick={() => p.onPen(ink)}
                style={button(marked)}
              >
                <span
                  style={{
                    width: 22,
                    height: 22,
                    borderRadius: '50%',
                    background: inkColor(ink, p.theme),
                    boxShadow: `0 0 0 1px ${ui.hair}`,
                  }}
                />
              </button>
            );
          })}
          {separator}
          <button
            type="button"
            aria-label={p.thick ? labels.thin : labels.thick}
            title={p.thick ? labels.thick : labels.thin}
            onClick={p.onWidth}
            style={button(false)}
          >
            <span
              style={{ width: 24, height: p.thick ? 8 : 3, borderRadius: 999, background: ui.ink }}
            />
          </button>
          <button
            type="button"
            aria-label={labels.text}
            title={labels.text}
            aria-pressed={p.textMode}
            onPointerDown={p.onTextPress}
            onClick={p.onText}
            style={button(p.textMode)}
          >
            <Icon d={ICONS.text} colour={ui.ink} />
          </button>
          {separator}
          <button
            type="button"
            aria-label={labels.undo}
            title={labels.undo}
            disabled={!p.canUndo}
            onClick={p.onUndo}
            style={button(false, { opacity: p.canUndo ? 1 : 0.35 })}
          >
            <Icon d={ICONS.undo} colour={ui.ink} />
          </button>
          <button
            type="button"
            aria-label={labels.clear}
            title={labels.clear}
            onClick={p.onClear}
            style={button(false)}
          >
            <Icon d={ICONS.clear} colour={ui.ink} />
          </button>
        </>
      )}
      {p.lockAction && (
        <>
          {p.canDraw && separator}
          <button
            type="button"
            aria-label={p.locked ? labels.unlock : labels.lock}
            title={p.locked ? labels.unlock : labels.lock}
            aria-pressed={p.locked}
            onClick={() => p.lockAction?.(!p.locked)}
            style={button(false, {
              background: p.locked ? ui.accent : 'transparent',
              color: p.locked ? ui.accentInk : ui.ink,
            })}
          >
            <Icon
              d={p.locked ? ICONS.locked : ICONS.open}
              colour={p.locked ? ui.accentInk : ui.ink}
            />
          </button>
        </>
      )}
    </div>
  );
}
