import { useLayoutEffect, useRef, type CSSProperties, type ReactNode } from 'react';
import type { BoardLabels } from '../labels.ts';
import { Icon, ICONS } from './icons.tsx';
import type { BoardUi } from './theme.ts';

export interface PageBarProps {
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
export function PageBar(p: PageBarProps): ReactNode {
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
          <Icon size={18} colour={ui.ink3} d={ICONS.newPage} />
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
