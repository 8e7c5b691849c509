import { create } from 'qrcode';

export interface QrSymbol {
  /** Modules per side. */
  size: number;
  version: number;
  /** Row-major, one entry per module: true for dark. */
  dark: boolean[];
}

/**
 * Encodes `value` at level M as one byte-mode segment in which each UTF-16
 * code unit contributes its code modulo 256. The encoder picks the smallest
 * version that holds it and the mask with the lowest penalty.
 */
export function qrSymbol(value: string): QrSymbol {
  const bytes = new Uint8Array(value.length);
  for (let i = 0; i < value.length; i++) bytes[i] = value.charCodeAt(i) & 0xff;
  const code = create([{ data: bytes, mode: 'byte' }], { errorCorrectionLevel: 'M' });
  const size = code.modules.size;
  const dark: boolean[] = [];
  for (let i = 0; i < size * size; i++) dark.push(code.modules.data[i] === 1);
  return { size, version: code.version, dark };
}

/** One path of 1-by-1 squares, one per dark module, in an n-by-n space. */
export function qrPath(symbol: QrSymbol): string {
  const parts: string[] = [];
  for (let row = 0; row < symbol.size; row++) {
    for (let col = 0; col < symbol.size; col++) {
      if (symbol.dark[row * symbol.size + col]) parts.push(`M${col} ${row}h1v1h-1z`);
    }
  }
  return parts.join('');
}
