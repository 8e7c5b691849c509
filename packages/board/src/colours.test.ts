import { describe, expect, it } from 'vitest';
import { cssName, shadesCss, SHADES, type Shade } from './colours.ts';

describe('shades', () => {
  it.each<[Shade, string]>([
    ['wall', '--wall'],
    ['raised2', '--raised-2'],
    ['iceInk', '--ice-ink'],
  ])('%s is %s in the style sheet', (shade, name) => {
    expect(cssName(shade)).toBe(name);
  });

  it('the style sheet declares every shade once, on the root, with its value', () => {
    const css = shadesCss();
    expect(css.startsWith(':root {\n')).toBe(true);
    for (const [shade, value] of Object.entries(SHADES)) {
      const declared = css
        .split('\n')
        .filter((l) => l.trim().startsWith(`${cssName(shade as Shade)}:`));
      expect(declared).toEqual([`  ${cssName(shade as Shade)}: ${value};`]);
    }
  });
});
