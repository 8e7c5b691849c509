// @vitest-environment jsdom
import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { EN_LABELS } from '../labels.ts';
import { PageBar } from './PageBar.tsx';
import { BOARD_UI } from './theme.ts';

/** A board with something on page 60: a page past it counts only while it is shown. */
function Host() {
  const [page, setPage] = useState(0);
  return (
    <PageBar
      ui={BOARD_UI.dark}
      labels={EN_LABELS}
      page={page}
      count={Math.max(60, page + 1)}
      canAdd
      onTurn={setPage}
    />
  );
}

describe('PageBar with more pages than fit across the board', () => {
  const scrolled: Element[] = [];
  beforeAll(() => {
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
  });
  afterAll(() => {
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });
  beforeEach(() => {
    scrolled.length = 0;
  });

  it('the row of pages scrolls across inside the board, and New page stays outside it', () => {
    render(<Host />);
    const bar = screen.getByRole('navigation', { name: 'Pages' });
    const list = screen.getByTestId('page-list');
    expect(bar.style.maxWidth).toBe('calc(100% - 32px)');
    expect(list.style.overflowX).toBe('auto');
    expect(list.style.minWidth).toBe('0px');
    expect(list.querySelectorAll('button')).toHaveLength(60);
    const add = screen.getByRole('button', { name: 'New page' });
    expect(list.contains(add)).toBe(false);
    expect(bar.contains(add)).toBe(true);
    // Page buttons keep their size rather than shrink to nothing.
    expect(screen.getByRole('button', { name: 'Page 1 of 60' }).style.flex).toBe('0 0 auto');
  });

  it('the current page is scrolled into view whenever it changes', () => {
    render(<Host />);
    expect(scrolled.at(-1)).toBe(screen.getByRole('button', { name: 'Page 1 of 60' }));
    fireEvent.click(screen.getByRole('button', { name: 'New page' }));
    expect(scrolled.at(-1)).toBe(screen.getByRole('button', { name: 'Page 61 of 61' }));
    fireEvent.click(screen.getByRole('button', { name: 'Page 30 of 61' }));
    expect(scrolled.at(-1)).toBe(screen.getByRole('button', { name: 'Page 30 of 60' }));
  });

  it('a turn of the mouse wheel scrolls the row across', () => {
    render(<Host />);
    const list = screen.getByTestId('page-list');
    fireEvent.wheel(list, { deltaY: 120 });
    expect(list.scrollLeft).toBe(120);
  });
});
