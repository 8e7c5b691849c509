import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { readStrokes, readTexts, type Stroke } from './model.ts';
import { PenController, type PenContext } from './pen.ts';

// The surface is 1000 x 500 on screen at (0, 0).
const AREA = { left: 0, top: 0, width: 1000, height: 500 };
const at = (clientX: number, clientY: number) => ({ clientX, clientY });

function setUp(ctx: Partial<PenContext> = {}) {
  const doc = new Y.Doc();
  const context: PenContext = { doc, by: 'me', page: 0, canDraw: true, ...ctx };
  /** Every stroke the painter was told to show in progress, copied as it was then. */
  const shown: (number[] | null)[] = [];
  const pen = new PenController(context, (live: Stroke | null) =>
    shown.push(live ? live.points.slice() : null),
  );
  let changes = 0;
  pen.subscribe(() => (changes += 1));
  const update = (change: Partial<PenContext>) => {
    Object.assign(context, change);
    pen.update(context);
  };
  const down = (id: number, x: number, y: number) => pen.pointerDown(id, at(x, y), AREA);
  const move = (id: number, x: number, y: number) => pen.pointerMove(id, [at(x, y)], AREA);
  const openField = (x = 300, y = 100) => {
    pen.textTap();
    expect(down(1, x, y)).toBe('field');
  };
  return { doc, pen, shown, update, down, move, openField, changes: () => changes };
}

describe('PenController strokes', () => {
  it('a tap is a one-point stroke with the pen, width, author and page of the moment', () => {
    const { doc, pen, shown, down } = setUp({ page: 3 });
    pen.choosePen('warn');
    pen.toggleWidth();
    expect(down(1, 250, 100)).toBe('stroke');
    expect(shown).toEqual([[0.25, 0.2]]);
    pen.pointerUp(1);
    expect(readStrokes(doc)).toEqual([
      { by: 'me', page: 3, color: 'warn', width: 0.006, points: [0.25, 0.2] },
    ]);
    expect(shown.at(-1)).toBeNull();
  });

  it('stays out of the document until the pointer lifts, and a cancel keeps what was drawn', () => {
    const { doc, pen, shown, down, move } = setUp();
    down(7, 100, 100);
    move(7, 200, 100);
    expect(readStrokes(doc)).toHaveLength(0);
    expect(shown.at(-1)).toEqual([0.1, 0.2, 0.2, 0.2]);
    pen.pointerCancel(7);
    expect(readStrokes(doc)[0]?.points).toEqual([0.1, 0.2, 0.2, 0.2]);
  });

  it('takes every coalesced sample of a move', () => {
    const { doc, pen, down } = setUp();
    down(1, 0, 0);
    pen.pointerMove(1, [at(100, 50), at(200, 100), at(300, 150)], AREA);
    pen.pointerUp(1);
    expect(readStrokes(doc)[0]?.points).toEqual([0, 0, 0.1, 0.1, 0.2, 0.2, 0.3, 0.3]);
  });

  it('ignores a second pointer (a palm) and its release while a stroke is drawn', () => {
    const { doc, pen, down, move } = setUp();
    down(1, 100, 100);
    expect(down(2, 600, 400)).toBe('none');
    move(2, 700, 450);
    pen.pointerUp(2);
    expect(readStrokes(doc)).toHaveLength(0);
    move(1, 200, 100);
    pen.pointerUp(1);
    const strokes = readStrokes(doc);
    expect(strokes).toHaveLength(1);
    expect(strokes[0]?.points).toEqual([0.1, 0.2, 0.2, 0.2]);
  });

  it('drops points that move no more than the minimum and clamps outside positions', () => {
    const { doc, pen, down, move } = setUp();
    down(1, 100, 100);
    move(1, 101, 100.5); // 0.001 across, 0.001 down
    move(1, 1200, -50);
    pen.pointerUp(1);
    expect(readStrokes(doc)[0]?.points).toEqual([0.1, 0.2, 1, 0]);
  });

  it('a stroke keeps the page it began on and is shown only while that page is', () => {
    const { doc, pen, shown, update, down, move } = setUp();
    down(1, 100, 100);
    move(1, 300, 300);
    update({ page: 1 });
    expect(pen.live()).toBeNull();
    expect(shown.at(-1)).toBeNull();
    move(1, 400, 300);
    update({ page: 0 });
    expect(pen.live()?.points).toEqual([0.1, 0.2, 0.3, 0.6, 0.4, 0.6]);
    pen.pointerUp(1);
    expect(readStrokes(doc).map((s) => s.page)).toEqual([0]);
  });
});

describe('PenController text', () => {
  it.each([
    {
      name: 'Enter commits the trimmed text',
      typed: '  Plan \nB  ',
      key: 'Enter',
      want: ['Plan \nB'],
    },
    { name: 'Escape adds nothing', typed: 'Plan', key: 'Escape', want: [] },
    { name: 'only spaces add nothing', typed: '   \n ', key: 'Enter', want: [] },
    { name: 'empty adds nothing', typed: '', key: 'Enter', want: [] },
  ])('$name', ({ typed, key, want }) => {
    const { doc, pen, openField } = setUp();
    openField();
    pen.type(typed);
    expect(pen.fieldKey(key, false)).toBe(true);
    expect(readTexts(doc).map((t) => t.text)).toEqual(want);
    expect(pen.snapshot()).toMatchObject({ typing: null, textMode: false });
  });

  it('Shift+Enter and other keys are left to the field, which stays open', () => {
    const { pen, openField } = setUp();
    openField();
    expect(pen.fieldKey('Enter', true)).toBe(false);
    expect(pen.fieldKey('a', false)).toBe(false);
    expect(pen.snapshot().typing).not.toBeNull();
  });

  it.each([
    { thick: false, size: 0.034, font: 17 },
    { thick: true, size: 0.055, font: 27.5 },
  ])('a field opened while thick=$thick has text size $size', ({ thick, size, font }) => {
    const { pen, openField } = setUp();
    if (thick) pen.toggleWidth();
    openField(500, 250);
    expect(pen.snapshot().typing).toEqual({ x: 0.5, y: 0.5, size, font, text: '' });
  });

  it('a field on a small board is never set smaller than 12 px', () => {
    const { pen } = setUp();
    pen.textTap();
    pen.pointerDown(1, at(10, 10), { ...AREA, height: 100 });
    expect(pen.snapshot().typing?.font).toBe(12);
  });

  it('a tap on the board while typing adds the text as typed and opens no new field', () => {
    const { doc, pen, down, openField } = setUp();
    pen.toggleWidth();
    openField(500, 250);
    pen.type('Heading');
    expect(down(1, 100, 100)).toBe('committed');
    pen.pointerUp(1);
    expect(pen.snapshot().typing).toBeNull();
    expect(readTexts(doc)).toEqual([
      { by: 'me', page: 0, color: 'ink', x: 0.5, y: 0.5, size: 0.055, text: 'Heading' },
    ]);
    expect(readStrokes(doc)).toHaveLength(0);
  });

  it('the text tool tapped after its press committed the field leaves text mode off', () => {
    const { doc, pen, down, openField } = setUp();
    openField();
    pen.type('Done');
    // What a browser does: the press, then the blur that commits, then the tap.
    pen.textPress();
    pen.commitText();
    pen.textTap();
    expect(readTexts(doc).map((t) => t.text)).toEqual(['Done']);
    expect(pen.snapshot().textMode).toBe(false);
    expect(down(1, 100, 100)).toBe('stroke');
    // With no field open the tool still switches text mode on, and a pen switches it off.
    pen.textPress();
    pen.textTap();
    expect(pen.snapshot().textMode).toBe(true);
    pen.choosePen('good');
    expect(pen.snapshot()).toMatchObject({ textMode: false, pen: 'good' });
  });
});

describe('PenController lock', () => {
  it('a lock takes the stroke in progress off the board and it adds nothing when lifted', () => {
    const { doc, pen, shown, update, down, move } = setUp();
    down(1, 100, 100);
    move(1, 300, 300);
    update({ canDraw: false });
    expect(shown.at(-1)).toBeNull();
    move(1, 400, 300);
    pen.pointerUp(1);
    expect(readStrokes(doc)).toHaveLength(0);
  });

  it('a lock closes the open field without adding it and ends text mode', () => {
    const { doc, pen, update, openField, changes } = setUp();
    openField();
    pen.type('late');
    const before = changes();
    update({ canDraw: false });
    expect(changes()).toBe(before + 1);
    expect(pen.snapshot()).toMatchObject({ typing: null, textMode: false });
    // The field's blur as it goes adds nothing either.
    pen.commitText();
    expect(readTexts(doc)).toHaveLength(0);
  });

  it('while locked a press does nothing, and drawing works again once it is lifted', () => {
    const { doc, pen, update, down, changes } = setUp({ canDraw: false });
    pen.textTap();
    pen.textTap();
    const before = changes();
    expect(down(1, 100, 100)).toBe('none');
    expect(changes()).toBe(before);
    update({ canDraw: true });
    expect(down(1, 100, 100)).toBe('stroke');
    pen.pointerUp(1);
    expect(readStrokes(doc)).toHaveLength(1);
  });
});
