// The station's named colours on its dark ground: the app's style sheet is
// built from them and the board's dark theme picks from them, so a screen and
// the board on it never drift apart. The light theme is the board's alone.

export const SHADES = {
  wall: '#141b20',
  surface: '#182127',
  raised: '#1f2930',
  raised2: '#26323b',
  hair: 'rgba(170, 199, 216, 0.14)',
  ink: '#eef3f7',
  mist: '#8fa3b0',
  ice: '#aac7d8',
  iceInk: '#141b20',
  red: '#e5484d',
  go: '#7fd3a7',
  warn: '#f5c46b',
} as const;

export type Shade = keyof typeof SHADES;

/** The style sheet's name of a shade: `raised2` is `--raised-2`, `iceInk` is `--ice-ink`. */
export function cssName(shade: Shade): string {
  return `--${shade.replace(/[A-Z0-9]/g, (c) => `-${c.toLowerCase()}`)}`;
}

/** Every shade as a custom property of the document's root, for the app's style sheet. */
export function shadesCss(): string {
  const lines = (Object.keys(SHADES) as Shade[]).map((s) => `  ${cssName(s)}: ${SHADES[s]};`);
  return `:root {\n${lines.join('\n')}\n}\n`;
}
