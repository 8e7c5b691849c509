import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { renderToStaticMarkup } from 'react-dom/server';
import fc from 'fast-check';
import { afterAll, describe, expect, it } from 'vitest';
import { Qr } from './Qr.tsx';
import { qrSymbol } from './qr.ts';

const work = mkdtempSync(join(tmpdir(), 'corvane-qr-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

// Renders the card's own vector image to a PNG with a real rasteriser and
// reads it back with a real decoder. Returns the decoded bytes.
function decodeCard(value: string, name: string): Buffer {
  const markup = renderToStaticMarkup(<Qr value={value} label="Scan to join" />);
  const svg = /<svg[\s\S]*<\/svg>/.exec(markup)?.[0];
  if (!svg) throw new Error('no image in the card');
  // A white ground and a wide quiet zone around the code, as on a printed card.
  const standalone =
    '<svg xmlns="http://www.w3.org/2000/svg" width="720" height="720">' +
    '<rect width="720" height="720" fill="white"/>' +
    svg
      .replace('<svg', '<svg x="60" y="60"')
      .replace('width="78"', 'width="600"')
      .replace('height="78"', 'height="600"') +
    '</svg>';
  const svgFile = join(work, `${name}.svg`);
  const pngFile = join(work, `${name}.png`);
  writeFileSync(svgFile, standalone);
  execFileSync('rsvg-convert', ['--format', 'png', '--output', pngFile, svgFile]);
  return execFileSync('zbarimg', ['--raw', '-q', '-Sbinary', pngFile], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
}

const link = (code: string, extra = '') => `https://corvane.example/meet/${code}${extra}`;

describe('Qr', () => {
  it.each([
    ['a join link', link('abcdefghjkmn')],
    ['a single character', 'x'],
    ['a link with a query', link('zz23zz45zz67', '?from=room&lang=de')],
    ['a long link', link('abcdefghjkmn', `?t=${'q9'.repeat(150)}`)],
  ])('decodes back to %s', (_what, value) => {
    expect(decodeCard(value, `v${value.length}`).toString('latin1')).toBe(value);
  });

  it('decodes back to any printable text', () => {
    fc.assert(
      fc.property(
        fc.string({
          unit: fc.integer({ min: 0x20, max: 0x7e }).map((c) => String.fromCharCode(c)),
          minLength: 1,
          maxLength: 120,
        }),
        (value) => {
          expect(decodeCard(value, 'any').toString('latin1')).toBe(value);
        },
      ),
      { numRuns: 6 },
    );
  });

  it('encodes each character by its code modulo 256', () => {
    // "é" is 0xE9; "ǩ" (U+01E9) folds onto the same byte.
    expect(decodeCard('caf\u00e9', 'latin')).toEqual(Buffer.from([0x63, 0x61, 0x66, 0xe9]));
    expect(qrSymbol('caf\u01e9')).toEqual(qrSymbol('caf\u00e9'));
    expect(qrSymbol('\u0100')).toEqual(qrSymbol('\u0000'));
  });

  it.each([
    // byte capacity at level M: version 1 holds 14, 2 holds 26, 3 holds 42, 10 holds 213
    [1, 1],
    [14, 1],
    [15, 2],
    [26, 2],
    [27, 3],
    [42, 3],
    [43, 4],
    [213, 10],
    [214, 11],
  ])('takes the smallest version for %i bytes', (length, version) => {
    const symbol = qrSymbol('a'.repeat(length));
    expect(symbol.version).toBe(version);
    expect(symbol.size).toBe(17 + 4 * version);
    expect(symbol.dark).toHaveLength(symbol.size * symbol.size);
  });

  it('draws every version in the same box', () => {
    for (const length of [10, 100, 600]) {
      const markup = renderToStaticMarkup(<Qr value={'a'.repeat(length)} label="Scan to join" />);
      expect(markup).toMatch(/<svg[^>]* width="78" height="78"/);
    }
  });

  it('gives the same modules for the same input, other modules for another', () => {
    const a = qrSymbol(link('abcdefghjkmn'));
    expect(qrSymbol(link('abcdefghjkmn'))).toEqual(a);
    expect(qrSymbol(link('abcdefghjkmp')).dark).not.toEqual(a.dark);
  });

  it('draws one crisp square per dark module in an n-by-n space, named by the label', () => {
    const value = link('abcdefghjkmn');
    const symbol = qrSymbol(value);
    const markup = renderToStaticMarkup(<Qr value={value} label="Scan to join" />);
    expect(markup).toContain(`viewBox="0 0 ${symbol.size} ${symbol.size}"`);
    expect(markup).toContain('shape-rendering="crispEdges"');
    expect(markup).toContain('role="img" aria-label="Scan to join"');
    expect(markup.match(/h1v1h-1z/g)).toHaveLength(symbol.dark.filter(Boolean).length);
    expect(markup).toContain('fill="#141B20"');
  });

  it('keeps the card when the value is too long for any symbol', () => {
    const markup = renderToStaticMarkup(<Qr value={'a'.repeat(3000)} label="Scan to join" />);
    expect(markup).toContain('aria-label="Scan to join"');
    expect(markup).not.toContain('h1v1h-1z');
  });
});
