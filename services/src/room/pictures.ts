import { crc32, deflateSync } from 'node:zlib';

/**
 * Pictures that demo boards point to. They are drawn here rather than stored
 * as files so the stack carries no binary assets; each is a small PNG.
 */

type Rgb = [number, number, number];

class Canvas {
  readonly data: Uint8Array;
  constructor(
    readonly width: number,
    readonly height: number,
    ground: Rgb,
  ) {
    this.data = new Uint8Array(width * height * 3);
    this.rect(0, 0, width, height, ground);
  }
  rect(x: number, y: number, w: number, h: number, c: Rgb): void {
    const x0 = Math.max(0, Math.floor(x));
    const y0 = Math.max(0, Math.floor(y));
    const x1 = Math.min(this.width, Math.floor(x + w));
    const y1 = Math.min(this.height, Math.floor(y + h));
    for (let yy = y0; yy < y1; yy++) {
      for (let xx = x0; xx < x1; xx++) {
        const i = (yy * this.width + xx) * 3;
        this.data[i] = c[0];
        this.data[i + 1] = c[1];
        this.data[i + 2] = c[2];
      }
    }
  }
  frame(x: number, y: number, w: number, h: number, t: number, c: Rgb): void {
    this.rect(x, y, w, t, c);
    this.rect(x, y + h - t, w, t, c);
    this.rect(x, y, t, h, c);
    this.rect(x + w - t, y, t, h, c);
  }
  png(): Buffer {
    const raw = Buffer.alloc((this.width * 3 + 1) * this.height);
    for (let y = 0; y < this.height; y++) {
      raw[y * (this.width * 3 + 1)] = 0;
      Buffer.from(this.data.buffer, y * this.width * 3, this.width * 3).copy(
        raw,
        y * (this.width * 3 + 1) + 1,
      );
    }
    const chunk = (type: string, body: Buffer) => {
      const len = Buffer.alloc(4);
      len.writeUInt32BE(body.length);
      const tb = Buffer.concat([Buffer.from(type, 'ascii'), body]);
      const crc = Buffer.alloc(4);
      crc.writeUInt32BE(crc32(tb) >>> 0);
      return Buffer.concat([len, tb, crc]);
    };
    const ihdr = Buffer.alloc(13);
    ihdr.writeUInt32BE(this.width, 0);
    ihdr.writeUInt32BE(this.height, 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 2; // truecolour
    return Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', ihdr),
      chunk('IDAT', deflateSync(raw)),
      chunk('IEND', Buffer.alloc(0)),
    ]);
  }
}

function floorPlan(): Buffer {
  const c = new Canvas(640, 400, [244, 241, 232]);
  const wall: Rgb = [41, 53, 60];
  c.frame(20, 20, 600, 360, 6, wall);
  c.rect(300, 20, 6, 220, wall);
  c.rect(20, 240, 420, 6, wall);
  c.rect(440, 240, 6, 140, wall);
  c.rect(340, 240, 60, 6, [244, 241, 232]); // a door
  c.rect(60, 60, 200, 120, [170, 199, 216]);
  c.rect(360, 60, 220, 140, [127, 211, 167]);
  c.rect(480, 280, 110, 80, [245, 196, 107]);
  return c.png();
}

function barChart(): Buffer {
  const c = new Canvas(480, 320, [255, 255, 255]);
  c.rect(40, 280, 410, 3, [41, 53, 60]);
  c.rect(40, 30, 3, 253, [41, 53, 60]);
  const bars: [number, Rgb][] = [
    [120, [68, 87, 109]],
    [190, [31, 122, 77]],
    [150, [154, 100, 0]],
    [235, [185, 28, 28]],
  ];
  bars.forEach(([h, colour], i) => c.rect(70 + i * 95, 280 - h, 60, h, colour));
  return c.png();
}

function swatch(): Buffer {
  const c = new Canvas(256, 256, [24, 33, 39]);
  for (let i = 0; i < 8; i++)
    c.rect(i * 32, i * 32, 256 - i * 64 > 0 ? 256 - i * 64 : 0, 32, [
      40 + i * 25,
      90 + i * 15,
      140 + i * 10,
    ]);
  return c.png();
}

export interface Picture {
  name: string;
  alt: string;
  width: number;
  height: number;
  body: Buffer;
}

let cache: Map<string, Picture> | undefined;

/** The served pictures by file name; built once on first use. */
export function pictures(): Map<string, Picture> {
  cache ??= new Map(
    [
      {
        name: 'floor-plan.png',
        alt: 'Floor plan of the third floor',
        width: 640,
        height: 400,
        body: floorPlan(),
      },
      {
        name: 'quarterly-chart.png',
        alt: 'Bar chart of four quarters',
        width: 480,
        height: 320,
        body: barChart(),
      },
      { name: 'swatch.png', alt: 'Colour swatch', width: 256, height: 256, body: swatch() },
    ].map((p) => [p.name, p]),
  );
  return cache;
}

/** Where pictures live under the room service; board entries carry this relative path. */
export const PICTURE_PATH = '/pictures/';
