// The two notes over the board: how the link to the board server stands, and,
// on a screen that may not draw, that only the host is drawing.
import type { ReactNode } from 'react';
import type { Link } from '../connection.ts';
import type { BoardLabels } from '../labels.ts';
import type { BoardUi } from './theme.ts';

/** A dot alone while live; otherwise the dot and the state in words. */
export function LinkStatus(p: { ui: BoardUi; labels: BoardLabels; link: Link }): ReactNode {
  const { ui, labels, link } = p;
  return (
    <div
      role="status"
      title={labels[link]}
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
          background: link === 'live' ? ui.go : link === 'offline' ? ui.warn : ui.ink3,
        }}
      />
      {link !== 'live' && <span>{labels[link]}</span>}
    </div>
  );
}

export function LockNote(p: { ui: BoardUi; labels: BoardLabels }): ReactNode {
  const { ui, labels } = p;
  return (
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
  );
}
