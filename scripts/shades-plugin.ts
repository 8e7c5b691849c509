// The app's colour custom properties come from the shared shades at build
// time, so the style sheet never holds a second copy of them and no script has
// to set them before the first paint.
import type { Plugin } from 'vite';
import { shadesCss } from '../packages/board/src/colours.ts';

const ID = 'virtual:shades.css';
const RESOLVED = `\0${ID}`;

export function shades(): Plugin {
  return {
    name: 'corvane-shades',
    resolveId: (id) => (id === ID ? RESOLVED : undefined),
    load: (id) => (id === RESOLVED ? shadesCss() : undefined),
  };
}
