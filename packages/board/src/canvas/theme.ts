// Colours of everything on the board that is not drawing. The drawing itself
// uses the ink palette of the document model.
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
    surface: '#182127',
    raised: '#26323B',
    chrome: 'rgba(30,40,47,0.82)',
    hair: 'rgba(170,199,216,0.14)',
    grid: 'rgba(170,199,216,0.09)',
    ink: '#EEF3F7',
    ink3: '#8FA3B0',
    accent: '#AAC7D8',
    accentInk: '#141B20',
    go: '#7FD3A7',
    warn: '#F5C46B',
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
