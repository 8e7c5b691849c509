import { useEffect, type CSSProperties, type ReactNode } from 'react';
import { Icon, type IconName } from './icons.tsx';

/**
 * A round dock button: the icon on no background; "off" inverts it, "on" lights it in the
 * accent. `pressed` is what assistive technology is told.
 */
export function RoundButton({
  icon,
  label,
  look,
  pressed,
  badge = false,
  disabled = false,
  onClick,
  expanded,
}: {
  icon: IconName;
  label: string;
  look?: 'on' | 'off';
  pressed?: boolean;
  badge?: boolean;
  disabled?: boolean;
  onClick: () => void;
  /** For a button that owns a pop-up: whether it is open. */
  expanded?: boolean;
}) {
  return (
    <button
      type="button"
      className={look ? `round ${look}` : 'round'}
      aria-label={label}
      title={label}
      aria-pressed={pressed}
      aria-expanded={expanded}
      aria-haspopup={expanded === undefined ? undefined : 'dialog'}
      disabled={disabled}
      onClick={onClick}
    >
      <Icon name={icon} />
      {badge && <span className="badge" aria-hidden="true" />}
    </button>
  );
}

export function Separator() {
  return <span className="sep" aria-hidden="true" />;
}

/** A button together with the pop-up it owns; presses inside the group never close it. */
export function PopGroup({ children }: { children: ReactNode }) {
  return (
    <div className="pop-group" data-pop-group="">
      {children}
    </div>
  );
}

/**
 * The one open pop-up closes on Escape and on a press anywhere outside every button-and-pop-up
 * group; a press on another group's button is left to that button, which switches pop-ups.
 */
export function useDismiss(open: boolean, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const onPointer = (e: PointerEvent) => {
      const target = e.target;
      if (target instanceof Element && target.closest('[data-pop-group]')) return;
      close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, close]);
}

/** A dialog standing above its button, named by its title unless it is given a name of its own. */
export function PopUp({
  id,
  title,
  name,
  width,
  place,
  children,
}: {
  id: string;
  title: string;
  /** When the dialog is known by another name than the title it shows. */
  name?: string;
  width: number;
  /** How the pop-up lines up with its button: right edges together, or left edge shifted. */
  place: { right: 0 } | { left: number };
  children: ReactNode;
}) {
  // At its own width, unless a row of buttons needs more (a wide system font): then as wide as
  // that row, with the text wrapping inside.
  const style: CSSProperties = { width: 'min-content', minWidth: width, ...place };
  return (
    <div
      className="pop"
      role="dialog"
      {...(name === undefined ? { 'aria-labelledby': `${id}-title` } : { 'aria-label': name })}
      id={id}
      style={style}
    >
      <h2 id={`${id}-title`} className="pop-title">
        {title}
      </h2>
      {children}
    </div>
  );
}

/** A full-width row with its label on the left and a switch on the right. */
export function SwitchRow({
  label,
  on,
  onChange,
  disabled = false,
}: {
  label: string;
  on: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      className="switch-row"
      disabled={disabled}
      onClick={() => onChange(!on)}
    >
      <span>{label}</span>
      <span className="switch" aria-hidden="true">
        <span className="knob" />
      </span>
    </button>
  );
}
