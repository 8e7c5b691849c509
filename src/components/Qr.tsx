import { useMemo } from 'react';
import { qrPath, qrSymbol } from './qr.ts';

function symbolPath(value: string): { size: number; d: string } {
  try {
    const symbol = qrSymbol(value);
    return { size: symbol.size, d: qrPath(symbol) };
  } catch {
    // More than a version-40 symbol holds: the card stays, without a code.
    return { size: 21, d: '' };
  }
}

/** A card with the QR code of `value` and `label` beside it. */
export function Qr({ value, label }: { value: string; label: string }) {
  const { size, d } = useMemo(() => symbolPath(value), [value]);
  return (
    <div className="qr">
      <div className="qr-img">
        <svg
          role="img"
          aria-label={label}
          viewBox={`0 0 ${size} ${size}`}
          width="78"
          height="78"
          shapeRendering="crispEdges"
        >
          {/* Stroke off explicitly: some rasterisers stroke a path that does not say so. */}
          <path d={d} fill="#141B20" stroke="none" />
        </svg>
      </div>
      <span className="qr-label" aria-hidden="true">
        {label}
      </span>
    </div>
  );
}
