import type { CSSProperties, ReactNode } from 'react';
import type { BoardLabels } from '../labels.ts';
import { INKS, inkColor, type BoardTheme, type InkName } from '../model.ts';
import { Icon, ICONS } from './icons.tsx';
import type { BoardUi } from './theme.ts';

export const INK_LABEL: Record<InkName, keyof BoardLabels> = {
  ink: 'inkInk',
  mark: 'inkMark',
  good: 'inkGood',
  warn: 'inkWarn',
};

export interface RailProps {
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

/** The tools down the board's left edge: pens, width, text, undo, clear, and the host's lock. */
export function Rail(p: RailProps): ReactNode {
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
