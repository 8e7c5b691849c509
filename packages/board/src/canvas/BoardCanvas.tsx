// The board as people see and use it: one page of the shared document, pens,
// text, undo, clear, the page bar, the connection status and the host's lock.
// The pen's rules live in `PenController`; this wires it to the surface, the
// painter and the parts around the board.
import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  type CSSProperties,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { LOCAL, type BoardDoc } from '../connection.ts';
import { showPage } from '../control.ts';
import { EN_LABELS, type BoardLabels } from '../labels.ts';
import { clearPage, inkColor, MAX_PAGES, type BoardTheme, type Stroke } from '../model.ts';
import { WIDTHS, type PointerAt } from '../pen.ts';
import { LayeredPainter } from './layers.ts';
import { LIVE_CONTEXT } from './liveLayer.ts';
import { PageBar } from './PageBar.tsx';
import { Rail } from './Rail.tsx';
import { LinkStatus, LockNote } from './Status.tsx';
import { TextField } from './TextField.tsx';
import { BOARD_UI } from './theme.ts';
import { useCanUndo } from './useCanUndo.ts';
import { useDocContents } from './useDocContents.ts';
import { usePen } from './usePen.ts';
import { resolveAgainst, usePictures } from './usePictures.ts';
import { useSurfaceSize } from './useSurfaceSize.ts';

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

const layer: CSSProperties = {
  position: 'absolute',
  inset: 0,
  width: '100%',
  height: '100%',
  pointerEvents: 'none',
};

/**
 * Renders only when its own inputs or what the document holds change: the
 * call screen renders on every change in the call (several a second while
 * people talk), and none of that concerns the board.
 */
export const BoardCanvas = memo(function BoardCanvas(props: BoardCanvasProps): ReactNode {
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

  const surfaceRef = useRef<HTMLDivElement | null>(null);
  const baseRef = useRef<HTMLCanvasElement | null>(null);
  const liveRef = useRef<HTMLCanvasElement | null>(null);
  const textRef = useRef<HTMLCanvasElement | null>(null);
  const painterRef = useRef<LayeredPainter | null>(null);
  const [pen, tools] = usePen({ doc, by, page, canDraw }, (live: Stroke | null) =>
    painterRef.current?.setLive(live),
  );
  const size = useSurfaceSize(surfaceRef);
  const contents = useDocContents(doc, page);
  const { pageCount } = contents;
  const resolve = useMemo(
    () => resolvePicture ?? resolveAgainst(pictureBase),
    [resolvePicture, pictureBase],
  );
  const { pictures, version: pictureVersion } = usePictures(contents.srcs, resolve, pictureToken);
  const [canUndo, undoOnce] = useCanUndo(undo);

  useEffect(() => {
    onPagesChange?.(pageCount);
  }, [pageCount, onPagesChange]);

  // Only a screen that may draw tells the others which page it shows.
  useEffect(() => {
    if (canDraw) showPage(doc, page, LOCAL);
  }, [doc, page, canDraw]);

  useEffect(() => () => painterRef.current?.dispose(), []);

  useLayoutEffect(() => {
    const base = baseRef.current?.getContext('2d');
    const live = liveRef.current?.getContext('2d', LIVE_CONTEXT);
    const text = textRef.current?.getContext('2d');
    if (!base || !live || !text) return;
    if (!painterRef.current) painterRef.current = new LayeredPainter({ base, live, text });
    const painter = painterRef.current;
    painter.resize(size[0], size[1]);
    painter.show({
      theme,
      images: contents.page.images,
      pictures,
      pictureVersion,
      strokes: contents.page.strokes,
      texts: contents.page.texts,
    });
    painter.setLive(pen.live());
  }, [size, theme, contents.page, pictures, pictureVersion, pen]);

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    const press = pen.pointerDown(e.pointerId, e, el.getBoundingClientRect());
    // The press's own mousedown would move the focus to the page right after the new field
    // took it, and that blur closes the field at once: keep the browser from acting on it.
    if (press === 'field') e.preventDefault();
    if (press !== 'stroke') return;
    try {
      el.setPointerCapture(e.pointerId);
    } catch {
      // Capture is a nicety; without it the stroke still ends on release here.
    }
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const native = e.nativeEvent;
    const samples: PointerAt[] =
      typeof native.getCoalescedEvents === 'function' ? native.getCoalescedEvents() : [];
    const list = samples.length > 0 ? samples : [native];
    pen.pointerMove(e.pointerId, list, e.currentTarget.getBoundingClientRect());
  };

  const onPointerUp = (e: ReactPointerEvent<HTMLDivElement>) => pen.pointerUp(e.pointerId);
  const onPointerCancel = (e: ReactPointerEvent<HTMLDivElement>) => pen.pointerCancel(e.pointerId);

  const showRail = canDraw || (isHost && onLockChange !== undefined);
  const cursor = !canDraw ? 'default' : tools.textMode ? 'text' : 'crosshair';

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
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerCancel}
        onLostPointerCapture={onPointerCancel}
        style={{ position: 'absolute', inset: 0, touchAction: 'none', cursor }}
      >
        <canvas ref={baseRef} data-layer="base" style={layer} />
        <canvas ref={liveRef} data-layer="live" style={layer} />
        <canvas ref={textRef} data-layer="text" style={layer} />
      </div>

      {tools.typing && (
        <TextField
          typing={tools.typing}
          label={labels.typeHere}
          colour={inkColor(tools.pen, theme)}
          accent={ui.accent}
          onType={(text) => pen.type(text)}
          onKeyDown={(e) => {
            if (pen.fieldKey(e.key, e.shiftKey)) e.preventDefault();
          }}
          onBlur={() => pen.commitText()}
        />
      )}

      {showRail && (
        <Rail
          ui={ui}
          labels={labels}
          theme={theme}
          canDraw={canDraw}
          pen={tools.pen}
          textMode={tools.textMode}
          thick={tools.width === WIDTHS[1]}
          canUndo={canUndo}
          locked={board.locked}
          lockAction={isHost ? onLockChange : undefined}
          onPen={(ink) => pen.choosePen(ink)}
          onWidth={() => pen.toggleWidth()}
          onTextPress={() => pen.textPress()}
          onText={() => pen.textTap()}
          onUndo={undoOnce}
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

      <LinkStatus ui={ui} labels={labels} link={board.link} />

      {!canDraw && <LockNote ui={ui} labels={labels} />}
    </div>
  );
});
