// Colours of everything on the board that is not drawing. The drawing itself
// uses the ink palette of the document model; the dark theme takes the
// station's own shades wherever it shows the same colour.
import { SHADES } from '../colours.ts';
import type { BoardTheme } from '../model.ts';

export interface BoardUi {
  surface: string;
  raised: string;
  chrome: string;
  hair: string;
  grid: string;
  ink: string;
  ink3: string;
  accent: string;
  accentInk: string;
  go: string;
  warn: string;
}

export const BOARD_UI: Record<BoardTheme, BoardUi> = {
  dark: {
    surface: SHADES.surface,
    raised: SHADES.raised2,
    chrome: 'rgba(30,40,47,0.82)',
    hair: SHADES.hair,
    grid: 'rgba(170,199,216,0.09)',
    ink: SHADES.ink,
    ink3: SHADES.mist,
    accent: SHADES.ice,
    accentInk: SHADES.iceInk,
    go: SHADES.go,
    warn: SHADES.warn,
  },
  light: {
    surface: '#FFFFFF',
    raised: '#DFEBF6',
    chrome: 'rgba(255,255,255,0.86)',
    hair: 'rgba(41,53,60,0.12)',
    grid: 'rgba(41,53,60,0.10)',
    ink: '#29353C',
    ink3: '#5A6C78',
    accent: '#44576D',
    accentInk: '#FFFFFF',
    go: '#1F7A4D',
    warn: '#9A6400',
  },
};
