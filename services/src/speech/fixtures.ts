// Audio and a bare client for the speech service's tests, made at test time:
// tones and silences as the recorder would send them (WebM/Opus), and a socket
// that shows every message the service sends back.
import { spawn } from 'node:child_process';
import { WebSocket } from 'ws';
import { FFMPEG } from './decoder.ts';

const RATE = 48_000;

/** Mono 48 kHz PCM: a 440 Hz tone for each `true` stretch, silence for each `false`. */
export function tonePcm(stretches: [sound: boolean, ms: number][]): Buffer {
  const total = stretches.reduce((sum, [, ms]) => sum + (ms * RATE) / 1000, 0);
  const pcm = Buffer.alloc(Math.round(total) * 2);
  let at = 0;
  for (const [sound, ms] of stretches) {
    const count = Math.round((ms * RATE) / 1000);
    for (let i = 0; i < count; i++, at++) {
      const value = sound ? Math.round(8000 * Math.sin((2 * Math.PI * 440 * at) / RATE)) : 0;
      pcm.writeInt16LE(value, at * 2);
    }
  }
  return pcm;
}

function run(binary: string, args: string[], input?: Buffer): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const out: Buffer[] = [];
    let err = '';
    child.stdout.on('data', (data: Buffer) => out.push(data));
    child.stderr.on('data', (data: Buffer) => (err += data.toString()));
    child.once('error', reject);
    child.once('close', (code) =>
      code === 0
        ? resolve(Buffer.concat(out))
        : reject(new Error(`${binary} failed (${code}): ${err}`)),
    );
    child.stdin.on('error', () => {});
    child.stdin.end(input);
  });
}

const OPUS_WEBM = ['-c:a', 'libopus', '-b:a', '32k', '-f', 'webm', 'pipe:1'];

/** 48 kHz mono PCM as a WebM/Opus stream, as Chromium's recorder makes it. */
export const webmOfPcm = (pcm: Buffer): Promise<Buffer> =>
  run(
    FFMPEG,
    [
      '-loglevel',
      'error',
      '-f',
      's16le',
      '-ar',
      String(RATE),
      '-ac',
      '1',
      '-i',
      'pipe:0',
      ...OPUS_WEBM,
    ],
    pcm,
  );

/** Any audio file as a WebM/Opus stream. */
export const webmOfFile = (path: string): Promise<Buffer> =>
  run(FFMPEG, ['-loglevel', 'error', '-i', path, '-ac', '1', '-ar', String(RATE), ...OPUS_WEBM]);

/** The EBML signature that begins every WebM stream. */
export const EBML = [0x1a, 0x45, 0xdf, 0xa3];

/** A raw client of the speech service: every message parsed, in order. */
export class RawClient {
  readonly messages: Record<string, unknown>[] = [];
  readonly closed: Promise<number>;
  private waiters: (() => void)[] = [];

  constructor(readonly ws: WebSocket) {
    ws.on('message', (data: Buffer) => {
      this.messages.push(JSON.parse(data.toString('utf8')) as Record<string, unknown>);
      for (const wake of this.waiters.splice(0)) wake();
    });
    this.closed = new Promise((resolve) => ws.once('close', (code) => resolve(code)));
    ws.on('error', () => {});
  }

  static open(url: string, protocols: string[]): Promise<RawClient> {
    const ws = new WebSocket(url, protocols);
    const client = new RawClient(ws);
    return new Promise((resolve, reject) => {
      ws.once('open', () => resolve(client));
      ws.once('error', reject);
    });
  }

  /** Resolves with the first message that passes `test`, waiting for it when needed. */
  async until(
    test: (message: Record<string, unknown>) => boolean,
    timeoutMs = 10_000,
  ): Promise<Record<string, unknown>> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = this.messages.find(test);
      if (found) return found;
      if (Date.now() > deadline) {
        throw new Error(`No such message; got ${JSON.stringify(this.messages).slice(0, 500)}`);
      }
      await new Promise<void>((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, 100);
      });
    }
  }

  /** The texts of every token received so far, in order, markers included. */
  tokenTexts(final?: boolean): string[] {
    return this.messages.flatMap((m) =>
      ((m.tokens ?? []) as { text: string; is_final: boolean }[])
        .filter((t) => final === undefined || t.is_final === final)
        .map((t) => t.text),
    );
  }
}

/** What the speech client hands an audio source (the same shape, typed here on its own). */
export interface PieceHandlers {
  onData(bytes: Uint8Array<ArrayBuffer>): void;
  onError(failure: unknown): void;
}

/**
 * An audio source for the speech client that plays a WebM stream piece by
 * piece, faster than real time. `restart` goes back to the stream's header, as
 * a new recorder would; with `manual` set, only `emit` delivers pieces.
 */
export class WebmSource {
  readonly calls: string[] = [];
  private handlers: PieceHandlers | null = null;
  private at = 0;
  private count = 0;
  private paused = false;
  private timer: NodeJS.Timeout | null = null;

  constructor(
    private readonly stream: Buffer,
    private readonly options: { manual?: boolean; pieceBytes?: (n: number) => number } = {},
  ) {}

  start(handlers: PieceHandlers): void {
    this.calls.push('start');
    this.handlers = handlers;
    this.at = 0;
    if (!this.options.manual) this.timer = setInterval(() => this.next(), 5);
  }
  stop(): void {
    this.calls.push('stop');
    if (this.timer) clearInterval(this.timer);
    this.handlers = null;
  }
  pause(): void {
    this.calls.push('pause');
    this.paused = true;
  }
  resume(): void {
    this.calls.push('resume');
    this.paused = false;
  }
  restart(): void {
    this.calls.push('restart');
    this.at = 0;
  }

  /** Delivers these bytes as one piece, whatever the stream holds. */
  emit(bytes: Uint8Array): void {
    this.handlers?.onData(new Uint8Array(bytes));
  }

  /** Delivers the next piece of the stream; false once it is all out. */
  next(): boolean {
    if (this.paused || !this.handlers || this.at >= this.stream.length) return false;
    const size = this.options.pieceBytes?.(this.count) ?? 600;
    this.count += 1;
    this.emit(this.stream.subarray(this.at, this.at + size));
    this.at += size;
    return true;
  }
}
