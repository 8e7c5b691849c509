import type { KeyboardEvent, ReactNode } from 'react';
import { MAX_TEXT } from '../model.ts';
import type { Typing } from '../pen.ts';
import { LINE_SPACING, TEXT_FONT } from './paint.ts';

export interface TextFieldProps {
  typing: Typing;
  label: string;
  /** The pen's colour, so that the field looks like the text it adds. */
  colour: string;
  accent: string;
  onType: (text: string) => void;
  onKeyDown: (e: KeyboardEvent<HTMLTextAreaElement>) => void;
  onBlur: () => void;
}

/** The field text is typed into, placed where it was opened and in the size it will be drawn. */
export function TextField(p: TextFieldProps): ReactNode {
  const { typing } = p;
  return (
    <textarea
      aria-label={p.label}
      autoFocus
      maxLength={MAX_TEXT}
      value={typing.text}
      rows={Math.max(1, typing.text.split('\n').length)}
      onChange={(e) => p.onType(e.target.value)}
      onKeyDown={p.onKeyDown}
      onBlur={p.onBlur}
      spellCheck={false}
      style={{
        position: 'absolute',
        left: `${typing.x * 100}%`,
        top: `${typing.y * 100}%`,
        font: `600 ${typing.font}px/${LINE_SPACING} ${TEXT_FONT}`,
        color: p.colour,
        background: 'transparent',
        border: 'none',
        borderLeft: `3px solid ${p.accent}`,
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
  );
}
