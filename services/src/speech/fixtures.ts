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
