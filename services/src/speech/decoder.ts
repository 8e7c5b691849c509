// Decodes one stream's audio as it arrives (WebM/Opus from the recorder, or
// anything else ffmpeg recognises) into the recognisers' 16 kHz mono PCM.
// Everything goes through pipes: no audio ever touches the disk.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { SAMPLE_RATE } from './recogniser.ts';

export const FFMPEG = '/usr/bin/ffmpeg';

// Small probe and no input buffering: the recorder's first piece holds the
// container header, and words must come out while the person still speaks.
const ARGS = [
  '-hide_banner',
  '-nostats',
  '-loglevel',
  'error',
  '-fflags',
  'nobuffer',
  '-probesize',
  '32',
  '-analyzeduration',
  '0',
  '-i',
  'pipe:0',
  '-vn',
  '-ac',
  '1',
  '-ar',
  String(SAMPLE_RATE),
  '-f',
  's16le',
  'pipe:1',
];

const MAX_STDERR = 2000;

export interface DecoderEvents {
  /** Decoded audio, in order; the next piece waits until this resolves. */
  pcm(chunk: Buffer): Promise<void>;
  /** The audio couldn't be decoded, or ffmpeg couldn't run. */
  fail(message: string): void;
}

export class Decoder {
  private readonly child: ChildProcessWithoutNullStreams;
  private stderr = '';
  private failed = false;
  private killed = false;
  private lastWriteAt = 0;
  private lastOutputAt = 0;
  /** Settles once every decoded piece was handed on and ffmpeg has exited. */
  readonly done: Promise<void>;

  constructor(
    private readonly events: DecoderEvents,
    binary = FFMPEG,
  ) {
    this.child = spawn(binary, ARGS, { stdio: ['pipe', 'pipe', 'pipe'] });
    this.child.stderr.on('data', (data: Buffer) => {
      if (this.stderr.length < MAX_STDERR) this.stderr += data.toString('utf8');
    });
    // A client that goes away mid-write must not bring the service down.
    this.child.stdin.on('error', () => {});
    const exited = new Promise<number | null>((resolve) => {
      this.child.once('error', (err) => {
        this.fail(`The audio decoder couldn't start (${err.message}).`);
        resolve(null);
      });
      this.child.once('close', (code) => resolve(code));
    });
    this.done = this.pump().then(async () => {
      const code = await exited;
      if (code !== 0 && code !== null && !this.killed) {
        const detail = this.stderr.trim().split('\n').at(-1) ?? '';
        this.fail(`The audio couldn't be decoded${detail ? ` (${detail})` : ''}.`);
      }
    });
  }

  /** False when ffmpeg's input is full; wait for `drained` before more. */
  write(bytes: Buffer): boolean {
    if (this.killed || this.child.stdin.writableEnded) return true;
    this.lastWriteAt = performance.now();
    return this.child.stdin.write(bytes);
  }

  drained(): Promise<void> {
    return new Promise((resolve) => {
      if (!this.child.stdin.writableNeedDrain || this.killed) resolve();
      else this.child.stdin.once('drain', () => resolve());
    });
  }

  /**
   * Resolves once ffmpeg has put something out since the last write and then
   * nothing for `quietMs` (it has decoded what it was given), or after `maxMs`
   * at the latest (the last bytes may have been only part of a block).
   */
  async caughtUp(quietMs: number, maxMs: number): Promise<void> {
    const deadline = performance.now() + maxMs;
    for (;;) {
      const now = performance.now();
      const answered = this.lastOutputAt > this.lastWriteAt;
      if ((answered && now - this.lastOutputAt >= quietMs) || now >= deadline || this.killed) {
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  /** No more input: the rest is decoded, then ffmpeg exits. */
  end(): void {
    if (!this.child.stdin.writableEnded) this.child.stdin.end();
  }

  kill(): void {
    if (this.killed) return;
    this.killed = true;
    this.child.stdin.destroy();
    this.child.kill('SIGKILL');
  }

  private async pump(): Promise<void> {
    try {
      for await (const chunk of this.child.stdout as AsyncIterable<Buffer>) {
        if (this.killed) break;
        this.lastOutputAt = performance.now();
        await this.events.pcm(chunk);
      }
    } catch {
      // The output pipe closes early when the process is killed.
    }
  }

  private fail(message: string): void {
    if (this.failed || this.killed) return;
    this.failed = true;
    this.events.fail(message);
  }
}
