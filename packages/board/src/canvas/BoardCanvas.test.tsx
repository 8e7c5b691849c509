// @vitest-environment jsdom
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import {
  differingPixels,
  installRecordingCanvas,
  pixels,
  visible,
} from '../../testing/recordingCanvas.ts';
import { LOCAL, type BoardDoc, type Link } from '../connection.ts';
import { shownPage } from '../control.ts';
import {
  clearPage,
  erasableOf,
  imagesOf,
  onPage,
  MAX_PAGES,
  PALETTE,
  readStrokes,
  readTexts,
  strokesOf,
  textsOf,
  viewOf,
} from '../model.ts';
import { PenController } from '../pen.ts';
import { BoardCanvas, type BoardCanvasProps } from './BoardCanvas.tsx';
import { paintPage } from './paint.ts';

// The surface is 1000 x 500 on screen at (0, 0), pixel ratio 1.
const W = 1000;
const H = 500;

beforeAll(() => {
  installRecordingCanvas();
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
    x: 0,
    y: 0,
    left: 0,
    top: 0,
    width: W,
    height: H,
    right: W,
    bottom: H,
    toJSON: () => ({}),
  });
  // Pictures "load" at once: the fake image reports its size from its address.
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => new Response(new Blob([url]), { status: 200 })),
  );
  URL.createObjectURL = vi.fn(() => `blob:${Math.random()}`);
  URL.revokeObjectURL = vi.fn();
  class FakeImage {
    src = '';
    width = 200;
    height = 100;
    naturalWidth = 200;
    naturalHeight = 100;
    decode() {
      return Promise.resolve();
    }
  }
  vi.stubGlobal('Image', FakeImage);
});
afterAll(() => {
  vi.unstubAllGlobals();
});

function makeBoard(locked = false, link: Link = 'live'): BoardDoc {
  const doc = new Y.Doc();
  const undo = new Y.UndoManager(erasableOf(doc), {
    trackedOrigins: new Set([LOCAL]),
    captureTimeout: 0,
  });
  return { doc, undo, link, locked };
}

type Props = Partial<BoardCanvasProps> & { board: BoardDoc };

/** A host that keeps the page, like the call screen does. */
function Host(props: Props & { startPage?: number }) {
  const [page, setPage] = useState(props.startPage ?? 0);
  return <BoardCanvas by="me" page={page} onTurn={setPage} canDraw isHost={false} {...props} />;
}

const surface = () => screen.getByTestId('board-surface');
const down = (id: number, x: number, y: number) =>
  fireEvent.pointerDown(surface(), { pointerId: id, clientX: x, clientY: y });
const move = (id: number, x: number, y: number) =>
  fireEvent.pointerMove(surface(), { pointerId: id, clientX: x, clientY: y });
const up = (id: number) => fireEvent.pointerUp(surface(), { pointerId: id });
const drawn = () => visible(document.body);
const ink = PALETTE.ink.dark;

describe('BoardCanvas painting', () => {
  let board: BoardDoc;
  beforeEach(() => {
    board = makeBoard();
  });

  it('paints pictures, then strokes with the one in progress, then texts, whatever the order written', async () => {
    const { doc } = board;
    textsOf(doc).push([
      { by: 'x', page: 0, color: 'mark', x: 0.5, y: 0.5, size: 0.034, text: 'first\nsecond' },
    ]);
    strokesOf(doc).push([
      { by: 'x', page: 0, color: 'good', width: 0.002, points: [0.1, 0.1, 0.2, 0.2] },
      { by: 'x', page: 1, color: 'warn', width: 0.002, points: [0.3, 0.3, 0.4, 0.4] },
      { by: 'x', page: 0, color: '#ABCDEF', width: 0.002, points: [0.5, 0.1, 0.6, 0.2] },
    ]);
    imagesOf(doc).push([{ by: 'x', page: 0, x: 0, y: 0, w: 0.5, h: 0.5, src: '/a.png', alt: 'a' }]);
    render(<Host board={board} />);
    await act(() => Promise.resolve());
    down(1, 700, 250);
    move(1, 800, 300);
    const got = drawn();
    expect(got.map((d) => (d.kind === 'picture' ? 'picture' : `${d.kind}:${d.what}`))).toEqual([
      'picture',
      `stroke:${PALETTE.good.dark}`,
      'stroke:#ABCDEF',
      `stroke:${ink}`,
      `text:first`,
      `text:second`,
    ]);
    const [picture, first, , live, line1, line2] = got;
    // Letterboxed: 200x100 picture in a 500x250 box.
    expect(picture?.path).toEqual([
      [0, 0],
      [500, 250],
    ]);
    expect(first?.path).toEqual([
      [100, 50],
      [200, 100],
    ]);
    expect(first?.lineCap).toBe('round');
    expect(live?.path).toEqual([
      [700, 250],
      [800, 300],
    ]);
    const size = 0.034 * H;
    expect(line1?.path).toEqual([[500, 250]]);
    expect(line2?.path[0]?.[1]).toBeCloseTo(250 + 1.25 * size, 9);
    expect(line1?.font).toBe(
      `600 ${size}px "Segoe UI Variable", "Segoe UI", system-ui, sans-serif`,
    );
  });

  it('adds a tap as a one-point stroke and paints it as a round dot', () => {
    render(<Host board={board} />);
    down(1, 250, 100);
    up(1);
    expect(readStrokes(board.doc)).toEqual([
      { by: 'me', page: 0, color: 'ink', width: 0.0025, points: [0.25, 0.2] },
    ]);
    const dot = drawn().at(-1);
    expect(dot?.lineCap).toBe('round');
    expect(dot?.path).toEqual([
      [250, 100],
      [250.01, 100],
    ]);
    expect(dot?.lineWidth).toBe(2.5);
  });

  it.each([
    { width: 0.0001, px: 1 },
    { width: 0, px: 1 },
    { width: 0.006, px: 6 },
  ])('a stroke of width $width is $px px wide', ({ width, px }) => {
    strokesOf(board.doc).push([{ by: 'x', page: 0, color: 'ink', width, points: [0.1, 0.1] }]);
    render(<Host board={board} />);
    expect(drawn()[0]?.lineWidth).toBe(px);
  });

  it('paints what other screens add and skips malformed entries', () => {
    render(<Host board={board} />);
    act(() => {
      strokesOf(board.doc).push([
        { page: 0, color: 'ink', width: 0.01, points: 'oops' },
        { by: 'o', page: 0, color: 'not a colour', width: 0.01, points: [0.1, 0.1, 0.2, 0.2] },
      ]);
    });
    const got = drawn();
    expect(got).toHaveLength(1);
    // A stored text that is no colour paints in the ordinary pen.
    expect(got[0]?.what).toBe(ink);
  });
});

describe('BoardCanvas buffer', () => {
  it.each([
    { ratio: 1, want: [1000, 500] },
    { ratio: 2, want: [2000, 1000] },
    { ratio: 10, want: [8192, 5000] },
  ])('is the surface size times pixel ratio $ratio, at most 8192 a side', ({ ratio, want }) => {
    const before = window.devicePixelRatio;
    Object.defineProperty(window, 'devicePixelRatio', { value: ratio, configurable: true });
    try {
      const { container } = render(<Host board={makeBoard()} />);
      const sizes = [...container.querySelectorAll('canvas')].map((c) => [c.width, c.height]);
      expect(sizes).toEqual([want, want, want]);
    } finally {
      Object.defineProperty(window, 'devicePixelRatio', { value: before, configurable: true });
    }
  });
});

describe('BoardCanvas pictures', () => {
  it('fetches each address once, relative ones from the given base, absolute ones as they are', async () => {
    const board = makeBoard();
    const fetchMock = vi.mocked(fetch);
    fetchMock.mockClear();
    const img = (page: number, src: string) => ({
      by: 'x',
      page,
      x: 0,
      y: 0,
      w: 1,
      h: 1,
      src,
      alt: '',
    });
    imagesOf(board.doc).push([
      img(0, '/v1/p/a.png'),
      img(1, '/v1/p/a.png'),
      img(0, 'https://cdn.test/b.png'),
    ]);
    render(<Host board={board} pictureBase="http://127.0.0.1:8787" />);
    await act(() => Promise.resolve());
    expect(fetchMock.mock.calls.map((c) => c[0])).toEqual([
      'http://127.0.0.1:8787/v1/p/a.png',
      'https://cdn.test/b.png',
    ]);
    expect(drawn().filter((d) => d.kind === 'picture')).toHaveLength(2);
  });
});

describe('BoardCanvas pointer input', () => {
  it('a lock in the middle of a stroke takes it off the board and adds nothing', () => {
    const board = makeBoard();
    const { rerender } = render(<Host board={board} />);
    down(1, 100, 100);
    move(1, 300, 300);
    expect(drawn()).toHaveLength(1);
    rerender(<Host board={{ ...board, locked: true }} canDraw={false} />);
    expect(drawn()).toHaveLength(0);
    move(1, 400, 300);
    up(1);
    expect(readStrokes(board.doc)).toHaveLength(0);
    expect(drawn()).toHaveLength(0);
  });

  it('a stroke keeps the page it began on when another screen turns the page', () => {
    const board = makeBoard();
    const { rerender } = render(
      <BoardCanvas board={board} by="me" page={0} onTurn={() => {}} canDraw isHost={false} />,
    );
    down(1, 100, 100);
    move(1, 300, 300);
    rerender(
      <BoardCanvas board={board} by="me" page={1} onTurn={() => {}} canDraw isHost={false} />,
    );
    expect(drawn()).toHaveLength(0);
    move(1, 400, 300);
    up(1);
    expect(readStrokes(board.doc).map((s) => s.page)).toEqual([0]);
    expect(drawn()).toHaveLength(0);
  });
});

describe('BoardCanvas text', () => {
  const openField = (x = 300, y = 100) => {
    fireEvent.click(screen.getByRole('button', { name: 'Text' }));
    down(1, x, y);
    return screen.getByRole('textbox', { name: 'Type here' });
  };

  it.each([
    { name: 'Enter adds the text', key: { key: 'Enter' }, want: ['Plan'] },
    { name: 'Escape drops the text', key: { key: 'Escape' }, want: [] },
  ])('$name, closes the field and keeps the key from the field', ({ key, want }) => {
    const board = makeBoard();
    render(<Host board={board} />);
    const field = openField();
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: 'Plan' } });
    // fireEvent answers false when a handler cancelled the event's default action.
    expect(fireEvent.keyDown(field, key)).toBe(false);
    expect(readTexts(board.doc).map((t) => t.text)).toEqual(want);
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(screen.getByRole('button', { name: 'Text' })).toHaveAttribute('aria-pressed', 'false');
  });

  it('the press that opens the field cancels its default, so a real browser keeps focus in it', () => {
    render(<Host board={makeBoard()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Text' }));
    // fireEvent answers false when a handler cancelled the event's default action.
    expect(down(1, 300, 100)).toBe(false);
    expect(screen.getByRole('textbox', { name: 'Type here' })).toHaveFocus();
  });

  it('pressing the text tool while typing commits the field and leaves text mode off', () => {
    const board = makeBoard();
    render(<Host board={board} />);
    const field = openField();
    fireEvent.change(field, { target: { value: 'Done' } });
    // What a browser does: the press takes the focus from the field, then the tap lands.
    const tool = screen.getByRole('button', { name: 'Text' });
    fireEvent.pointerDown(tool);
    fireEvent.blur(field);
    fireEvent.click(tool);
    expect(readTexts(board.doc).map((t) => t.text)).toEqual(['Done']);
    expect(tool).toHaveAttribute('aria-pressed', 'false');
    // The next press on the board draws rather than opening another field.
    down(1, 100, 100);
    up(1);
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(readStrokes(board.doc)).toHaveLength(1);
    // With no field open the tool still switches text mode on.
    fireEvent.pointerDown(tool);
    fireEvent.click(tool);
    expect(tool).toHaveAttribute('aria-pressed', 'true');
  });

  it('a lock closes the open field without adding it', () => {
    const board = makeBoard();
    const { rerender } = render(<Host board={board} />);
    const field = openField();
    fireEvent.change(field, { target: { value: 'late' } });
    rerender(<Host board={board} canDraw={false} />);
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(readTexts(board.doc)).toHaveLength(0);
  });
});

describe('BoardCanvas pages', () => {
  const pageButtons = () =>
    screen.getAllByRole('button', { name: /^Page \d+ of \d+$/ }).map((b) => b.textContent);

  it.each([
    { name: 'an empty board', pages: [], page: 0, want: ['1'] },
    { name: 'a picture alone on page 3', pages: [3], page: 0, want: ['1', '2', '3', '4'] },
    { name: 'a new empty page shown', pages: [0], page: 2, want: ['1', '2', '3'] },
  ])('$name offers $want', ({ pages, page, want }) => {
    const board = makeBoard();
    for (const p of pages) {
      imagesOf(board.doc).push([
        { by: 'x', page: p, x: 0, y: 0, w: 1, h: 1, src: '/a.png', alt: '' },
      ]);
    }
    const counts: number[] = [];
    render(<Host board={board} startPage={page} onPagesChange={(n) => counts.push(n)} />);
    expect(pageButtons()).toEqual(want);
    expect(counts.at(-1)).toBe(want.length);
  });

  it('a new page adds a button at once and an empty page left behind drops out', () => {
    const board = makeBoard();
    render(<Host board={board} />);
    fireEvent.click(screen.getByRole('button', { name: 'New page' }));
    expect(pageButtons()).toEqual(['1', '2']);
    expect(screen.getByRole('button', { name: 'Page 2 of 2' })).toHaveAttribute(
      'aria-current',
      'page',
    );
    expect(shownPage(board.doc)).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'Page 1 of 2' }));
    expect(pageButtons()).toEqual(['1']);
    expect(shownPage(board.doc)).toBe(0);
  });

  it('a screen that may not draw turns pages locally, never writes view, has no new-page button', () => {
    const board = makeBoard(true);
    strokesOf(board.doc).push([{ by: 'x', page: 1, color: 'ink', width: 0.01, points: [0, 0] }]);
    const writes: unknown[] = [];
    viewOf(board.doc).observe(() => writes.push(viewOf(board.doc).get('page')));
    render(<Host board={board} canDraw={false} />);
    expect(screen.queryByRole('button', { name: 'New page' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Page 2 of 2' }));
    expect(screen.getByRole('button', { name: 'Page 2 of 2' })).toHaveAttribute(
      'aria-current',
      'page',
    );
    expect(writes).toEqual([]);
    // The connection status (a dot alone while live), then the note.
    expect(screen.getAllByRole('status').map((s) => s.textContent)).toEqual([
      '',
      'Only the host is drawing',
    ]);
    expect(screen.queryByRole('toolbar')).toBeNull();
  });

  it('at the last page a board may have, every page has a button and none is added', () => {
    const board = makeBoard();
    strokesOf(board.doc).push([
      { by: 'x', page: MAX_PAGES - 1, color: 'ink', width: 0.01, points: [0, 0] },
    ]);
    render(<Host board={board} startPage={MAX_PAGES - 1} />);
    expect(pageButtons()).toHaveLength(MAX_PAGES);
    expect(
      screen.getByRole('button', { name: `Page ${MAX_PAGES} of ${MAX_PAGES}` }),
    ).toHaveAttribute('aria-current', 'page');
    expect(screen.queryByRole('button', { name: 'New page' })).toBeNull();
  });

  it('a drawing screen records its page as soon as it is shown', () => {
    const board = makeBoard();
    render(<Host board={board} startPage={0} />);
    expect(shownPage(board.doc)).toBe(0);
  });
});

describe('BoardCanvas with what a hostile participant writes', () => {
  // Junk of every shape, each beside sound entries that must still be drawn.
  const sound = {
    stroke: { by: 'ok', page: 0, color: 'good', width: 0.004, points: [0.1, 0.1, 0.2, 0.2] },
    text: { by: 'ok', page: 0, color: 'warn', x: 0.5, y: 0.5, size: 0.04, text: 'fine' },
  };
  const junk = {
    strokes: [
      { ...sound.stroke, page: 1e12 },
      { ...sound.stroke, page: MAX_PAGES },
      { ...sound.stroke, width: 1e308 },
      { ...sound.stroke, width: -1 },
      { ...sound.stroke, points: [0.1, 0.1, Infinity, 0.2] },
      { ...sound.stroke, points: [0.1, 0.1, 5e9, 0.2] },
      { ...sound.stroke, points: 'M0 0' },
      { ...sound.stroke, color: 12 },
      null,
      [1, 2, 3],
      'stroke',
    ],
    texts: [
      { ...sound.text, page: 2 ** 40 },
      { ...sound.text, size: 1e6 },
      { ...sound.text, x: -4 },
      { ...sound.text, text: { length: 1e9 } },
      7,
    ],
    images: [
      { by: 'x', page: 0, x: 0, y: 0, w: Infinity, h: 1, src: '/a.png', alt: '' },
      { by: 'x', page: Number.MAX_VALUE, x: 0, y: 0, w: 1, h: 1, src: '/b.png', alt: '' },
      { by: 'x', page: 0, x: 0, y: 0, w: 1, h: 1, src: 42, alt: '' },
    ],
  };
  // Sound apart from the colour, which paints in the ordinary pen.
  const oddColours = ['constructor', '__proto__', 'toString'].map((color) => ({
    ...sound.stroke,
    color,
    by: color,
  }));
  const long = { ...sound.text, y: 0.8, text: 'x'.repeat(100_000) };

  const fill = (doc: Y.Doc) => {
    strokesOf(doc).push([...junk.strokes, sound.stroke, ...oddColours]);
    textsOf(doc).push([...junk.texts, sound.text, long]);
    imagesOf(doc).push(junk.images);
  };
  const expectSoundDrawn = () => {
    expect(drawn().map((d) => `${d.kind}:${d.what.slice(0, 8)}`)).toEqual([
      `stroke:${PALETTE.good.dark}`,
      `stroke:${ink}`,
      `stroke:${ink}`,
      `stroke:${ink}`,
      `text:fine`,
      `text:xxxxxxxx`,
    ]);
    expect(drawn().at(-1)?.what).toHaveLength(2001);
    expect(screen.getAllByRole('button', { name: /^Page \d+ of \d+$/ })).toHaveLength(1);
  };

  it('a board stored with junk draws what is sound and offers its real pages', () => {
    const board = makeBoard();
    fill(board.doc);
    render(<Host board={board} />);
    expectSoundDrawn();
  });

  it('junk arriving while the board is shown changes nothing but the sound entries', () => {
    const board = makeBoard();
    render(<Host board={board} />);
    act(() => fill(board.doc));
    expectSoundDrawn();
    // The tools still work.
    down(1, 500, 100);
    up(1);
    expect(readStrokes(board.doc).at(-1)).toMatchObject({ by: 'me', points: [0.5, 0.2] });
  });
});

describe('BoardCanvas tools', () => {
  it('undo takes back only this screen’s own changes, and is unavailable with none', () => {
    const board = makeBoard();
    render(<Host board={board} />);
    const undoButton = screen.getByRole('button', { name: 'Undo' });
    expect(undoButton).toBeDisabled();
    down(1, 100, 100);
    up(1);
    act(() => {
      strokesOf(board.doc).push([
        { by: 'other', page: 0, color: 'ink', width: 0.01, points: [0, 0] },
      ]);
    });
    expect(undoButton).toBeEnabled();
    fireEvent.click(undoButton);
    expect(readStrokes(board.doc).map((s) => s.by)).toEqual(['other']);
    expect(undoButton).toBeDisabled();
  });

  it('undo becomes unavailable when the step it tried had already been cleared by another screen', () => {
    const board = makeBoard();
    render(<Host board={board} />);
    const undoButton = screen.getByRole('button', { name: 'Undo' });
    down(1, 100, 100);
    up(1);
    expect(undoButton).toBeEnabled();
    act(() => clearPage(board.doc, 0, 'another screen'));
    expect(undoButton).toBeEnabled();
    fireEvent.click(undoButton);
    expect(erasableOf(board.doc).map((a) => a.length)).toEqual([0, 0, 0]);
    expect(board.undo.undoStack).toHaveLength(0);
    expect(undoButton).toBeDisabled();
  });

  it('clear removes the page with its pictures and one undo brings all back', () => {
    const board = makeBoard();
    strokesOf(board.doc).push([{ by: 'o', page: 0, color: 'ink', width: 0.01, points: [0, 0] }]);
    textsOf(board.doc).push([
      { by: 'o', page: 0, color: 'ink', x: 0, y: 0, size: 0.03, text: 't' },
    ]);
    imagesOf(board.doc).push([
      { by: 'o', page: 0, x: 0, y: 0, w: 1, h: 1, src: '/a.png', alt: '' },
    ]);
    render(<Host board={board} />);
    fireEvent.click(screen.getByRole('button', { name: 'Clear page' }));
    expect(erasableOf(board.doc).map((a) => a.length)).toEqual([0, 0, 0]);
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    expect(erasableOf(board.doc).map((a) => a.length)).toEqual([1, 1, 1]);
  });

  it.each([
    { locked: false, name: 'Lock drawing', pressed: 'false', sends: true },
    { locked: true, name: 'Let everyone draw', pressed: 'true', sends: false },
  ])('the host’s lock button while locked=$locked', ({ locked, name, pressed, sends }) => {
    const onLockChange = vi.fn();
    render(<Host board={makeBoard(locked)} isHost onLockChange={onLockChange} />);
    const button = screen.getByRole('button', { name });
    expect(button).toHaveAttribute('aria-pressed', pressed);
    fireEvent.click(button);
    expect(onLockChange).toHaveBeenCalledWith(sends);
  });

  it('pens and width choose what the next stroke is drawn with', () => {
    const board = makeBoard();
    render(<Host board={board} />);
    fireEvent.click(screen.getByRole('button', { name: 'Red pen' }));
    expect(screen.getByRole('button', { name: 'Red pen' })).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(screen.getByRole('button', { name: 'Thick' }));
    expect(screen.getByRole('button', { name: 'Thin' })).toHaveAttribute('title', 'Thick');
    down(1, 10, 10);
    up(1);
    expect(readStrokes(board.doc)[0]).toMatchObject({ color: 'warn', width: 0.006 });
  });
});

describe('BoardCanvas keeps the picture of one full redraw as the document changes', () => {
  const line = (by: string, page: number, x: number) => ({
    by,
    page,
    color: 'ink',
    width: 0.004,
    points: [x, 0.1, x + 0.05, 0.3, x, 0.5],
  });
  const remote = (board: BoardDoc, change: (other: Y.Doc) => void) => {
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(board.doc));
    const before = Y.encodeStateVector(board.doc);
    change(other);
    act(() => Y.applyUpdate(board.doc, Y.encodeStateAsUpdate(other, before), 'server'));
  };
  const tap = (id: number, x: number, y: number) => {
    down(id, x, y);
    move(id, x + 40, y + 60);
    up(id);
  };

  /** The page shown, drawn in one go from a whole read of the document. */
  const whole = (doc: Y.Doc, page: number) => {
    const root = document.createElement('div');
    const c = document.createElement('canvas');
    root.appendChild(c);
    const ctx = c.getContext('2d') as CanvasRenderingContext2D;
    c.width = W;
    c.height = H;
    const scene = {
      theme: 'dark' as const,
      images: [],
      pictures: new Map(),
      pictureVersion: 0,
      strokes: onPage(readStrokes(doc), page),
      texts: onPage(readTexts(doc), page),
    };
    paintPage(ctx, scene, null);
    return pixels(root);
  };
  const baseOps = () =>
    (
      document
        .querySelector<HTMLCanvasElement>('canvas[data-layer="base"]')
        ?.getContext('2d') as unknown as {
        ops: { draw: string | null }[];
      }
    ).ops;

  it.each([
    { name: 'this screen’s pen-up', appends: true, page: 0, change: () => tap(1, 600, 100) },
    {
      name: 'a stroke from another screen',
      appends: true,
      page: 0,
      change: (b: BoardDoc) => remote(b, (o) => strokesOf(o).push([line('them', 0, 0.7)])),
    },
    {
      name: 'a stroke removed by another screen',
      appends: false,
      page: 0,
      change: (b: BoardDoc) => remote(b, (o) => strokesOf(o).delete(1, 1)),
    },
    {
      name: 'undo of this screen’s stroke',
      appends: false,
      page: 0,
      change: () => {
        tap(1, 600, 100);
        fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
      },
    },
    {
      name: 'a clear, then its undo',
      appends: false,
      page: 0,
      change: () => {
        fireEvent.click(screen.getByRole('button', { name: 'Clear page' }));
        fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
      },
    },
    {
      name: 'a turn to the next page',
      appends: false,
      page: 1,
      change: () => fireEvent.click(screen.getByRole('button', { name: 'Page 2 of 2' })),
    },
    {
      name: 'junk arriving with a sound stroke',
      appends: true,
      page: 0,
      change: (b: BoardDoc) =>
        remote(b, (o) =>
          strokesOf(o).push([
            { ...line('junk', 0, 0.3), points: [0.1, 'x'] },
            { ...line('junk', 0, 0.3), page: 4e9 },
            new Y.Map(),
            line('ok', 0, 0.8),
          ]),
        ),
    },
  ])('after $name', ({ change, appends, page }) => {
    const board = makeBoard();
    strokesOf(board.doc).push([line('a', 0, 0.1), line('b', 0, 0.2), line('c', 1, 0.3)]);
    textsOf(board.doc).push([
      { by: 't', page: 0, color: 'soft', x: 0.15, y: 0.2, size: 0.05, text: 'over' },
    ]);
    render(<Host board={board} />);
    expect(differingPixels(pixels(document.body), whole(board.doc, 0), W)).toEqual([]);
    const mark = baseOps().length;
    change(board);
    expect(differingPixels(pixels(document.body), whole(board.doc, page), W)).toEqual([]);
    // The usual change draws the new strokes on top and clears nothing.
    const cleared = baseOps()
      .slice(mark)
      .some((op) => op.draw === null);
    expect(cleared).toBe(!appends);
  });
});

describe('BoardCanvas rendering', () => {
  it('renders again only when its own inputs or the document change', () => {
    const renders = vi.spyOn(PenController.prototype, 'update');
    const board = makeBoard();
    const props = { board, by: 'me', page: 0, onTurn: () => {}, canDraw: true, isHost: true };
    // The call screen renders again on every raise of the call's version, with the same inputs.
    const { rerender } = render(<BoardCanvas {...props} />);
    const start = renders.mock.calls.length;
    for (let i = 0; i < 3; i++) rerender(<BoardCanvas {...props} />);
    expect(renders.mock.calls.length - start).toBe(0);
    rerender(<BoardCanvas {...props} page={1} />);
    expect(renders.mock.calls.length - start).toBe(1);
    act(() =>
      strokesOf(board.doc).push([{ by: 'o', page: 0, color: 'ink', width: 0.01, points: [0, 0] }]),
    );
    expect(renders.mock.calls.length - start).toBe(2);
    renders.mockRestore();
  });
});
