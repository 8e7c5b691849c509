// @vitest-environment jsdom
import { fireEvent, render, screen } from '@testing-library/react';
import { useCallback, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { PopGroup, PopUp, RoundButton, SwitchRow, useDismiss } from './controls.tsx';

/** Two buttons that own pop-ups, and one that does not, as on the dock. */
function Dock({ onPlain }: { onPlain: () => void }) {
  const [pop, setPop] = useState<'a' | 'b' | null>(null);
  const close = useCallback(() => setPop(null), []);
  useDismiss(pop !== null, close);
  const toggle = (which: 'a' | 'b') => setPop((open) => (open === which ? null : which));
  return (
    <div>
      <p>outside</p>
      <button type="button" onClick={onPlain}>
        plain
      </button>
      {(['a', 'b'] as const).map((which) => (
        <PopGroup key={which}>
          <RoundButton
            icon="notes"
            label={`open ${which}`}
            expanded={pop === which}
            onClick={() => toggle(which)}
          />
          {pop === which && (
            <PopUp id={`pop-${which}`} title={`Pop ${which}`} width={360} place={{ left: -130 }}>
              <p>inside {which}</p>
            </PopUp>
          )}
        </PopGroup>
      ))}
    </div>
  );
}

/** Presses as a pointer does: down first (where dismissal listens), then the click. */
function press(el: Element) {
  fireEvent.pointerDown(el);
  fireEvent.click(el);
}

const openPop = () => screen.queryByRole('dialog')?.getAttribute('aria-labelledby') ?? null;

describe('pop-ups', () => {
  it.each([
    [
      'its own button again closes it',
      () => press(screen.getByRole('button', { name: 'open a' })),
      null,
    ],
    [
      "another group's button switches to that pop-up",
      () => press(screen.getByRole('button', { name: 'open b' })),
      'pop-b-title',
    ],
    ['a press inside keeps it', () => press(screen.getByText('inside a')), 'pop-a-title'],
    ['a press outside closes it', () => press(screen.getByText('outside')), null],
    ['Escape closes it', () => fireEvent.keyDown(document.body, { key: 'Escape' }), null],
    [
      'another key leaves it',
      () => fireEvent.keyDown(document.body, { key: 'Enter' }),
      'pop-a-title',
    ],
  ])('%s', (_n, act, expected) => {
    render(<Dock onPlain={() => {}} />);
    press(screen.getByRole('button', { name: 'open a' }));
    expect(screen.getByRole('dialog', { name: 'Pop a' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'open a' })).toHaveAttribute('aria-expanded', 'true');
    act();
    expect(openPop()).toBe(expected);
  });

  it('a press on a plain dock button closes the pop-up and still does its own action', () => {
    const onPlain = vi.fn();
    render(<Dock onPlain={onPlain} />);
    press(screen.getByRole('button', { name: 'open a' }));
    press(screen.getByRole('button', { name: 'plain' }));
    expect(openPop()).toBeNull();
    expect(onPlain).toHaveBeenCalledTimes(1);
  });

  it('stands at its width, aligned as asked', () => {
    render(<Dock onPlain={() => {}} />);
    press(screen.getByRole('button', { name: 'open a' }));
    const dialog = screen.getByRole('dialog');
    expect(dialog.style.minWidth).toBe('360px');
    expect(dialog.style.left).toBe('-130px');
  });
});

describe('round buttons', () => {
  it.each([
    ['plain', undefined, false, 'round'],
    ['off', 'off', false, 'round off'],
    ['on with a badge', 'on', true, 'round on'],
  ] as const)('%s', (_n, look, badge, className) => {
    const view = render(
      <RoundButton
        icon="mic"
        label="Microphone"
        look={look}
        badge={badge}
        pressed={look === 'off'}
        onClick={() => {}}
      />,
    );
    const button = screen.getByRole('button', { name: 'Microphone' });
    expect(button.className).toBe(className);
    expect(button).toHaveAttribute('title', 'Microphone');
    expect(button).toHaveAttribute('aria-pressed', String(look === 'off'));
    expect(view.container.querySelector('.badge') !== null).toBe(badge);
    expect(view.container.querySelector('svg')).toHaveAttribute('aria-hidden', 'true');
  });
});

describe('switch rows', () => {
  it.each([
    [false, true],
    [true, false],
  ])('shown %s, a tap asks for %s', (on, next) => {
    const onChange = vi.fn();
    render(<SwitchRow label="Others hear only the translation" on={on} onChange={onChange} />);
    const row = screen.getByRole('switch', { name: 'Others hear only the translation' });
    expect(row).toHaveAttribute('aria-checked', String(on));
    fireEvent.click(row);
    expect(onChange).toHaveBeenCalledWith(next);
  });
});
