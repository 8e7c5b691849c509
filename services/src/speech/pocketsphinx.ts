// Real English recognition with Debian's pocketsphinx: one recogniser process
// per stream, fed the decoded audio through a pipe. It reports each utterance
// once its voice detector hears the speaker stop, so every word it sends is final.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { closeSync, constants, mkdtempSync, openSync, rmSync } from 'node:fs';
import { Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { END_TOKEN, FIN_TOKEN, type StreamConfig, type Token } from './protocol.ts';
import {
  BYTES_PER_MS,
  wordToken,
  type RecognitionStream,
  type Recogniser,
  type RecogniserOutput,
  type Word,
} from './recogniser.ts';

export const POCKETSPHINX = '/usr/bin/pocketsphinx_continuous';
export const EN_US_MODEL = '/usr/share/pocketsphinx/model/en-us';

// The voice detector counts 10 ms frames.
const FRAME_MS = 10;
// After a finalize: silence fed in to close the utterance, and how long to wait for it.
const FINALIZE_SILENCE_MS = 300;
const FINALIZE_WAIT_MS = 1500;
const END_WAIT_MS = 15_000;
// "word start end confidence", one line per word once an utterance is over.
const SEGMENT = /^(\S+) (\d+(?:\.\d+)?) (\d+(?:\.\d+)?) (\S+)$/;

export interface PocketsphinxOptions {
  binary?: string;
  modelDir?: string;
}

export class PocketsphinxRecogniser implements Recogniser {
  readonly name = 'pocketsphinx';

  constructor(private readonly options: PocketsphinxOptions = {}) {}

  open(config: StreamConfig, output: RecogniserOutput): RecognitionStream {
    const dir = this.options.modelDir ?? EN_US_MODEL;
    const args = [
      ...['-infile', '/dev/stdin', '-logfn', '/dev/null', '-time', 'yes'],
      ...['-hmm', `${dir}/en-us`, '-lm', `${dir}/en-us.lm.bin`],
      ...['-dict', `${dir}/cmudict-en-us.dict`],
      // The utterance ends after the stream's end-of-utterance delay of silence.
      ...['-vad_postspeech', String(Math.round(config.endpointDelayMs / FRAME_MS))],
    ];
    const { readFd, writer } = audioPipe();
    try {
      const child = spawn(this.options.binary ?? POCKETSPHINX, args, {
        stdio: [readFd, 'pipe', 'ignore'],
      });
      return new SphinxStream(child, writer, config, output);
    } finally {
      closeSync(readFd);
    }
  }
}

/**
 * The recogniser reads its audio from a file name, and reopening Node's own
 * stdio (a socket pair) by name fails; a FIFO is a real pipe. Its name is
 * removed as soon as both ends are open, and the audio never rests on disk.
 */
function audioPipe(): { readFd: number; writer: Socket } {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-speech-'));
  try {
    const path = join(dir, 'audio');
    execFileSync('/usr/bin/mkfifo', ['-m', '600', path]);
    const readFd = openSync(path, constants.O_RDONLY | constants.O_NONBLOCK);
    const writeFd = openSync(path, constants.O_WRONLY | constants.O_NONBLOCK);
    return { readFd, writer: new Socket({ fd: writeFd, readable: false, writable: true }) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** "the(2)" is the dictionary's second pronunciation of "the"; fillers are not words. */
function wordOf(raw: string): string | null {
  if (/^[<[+]/.test(raw)) return null;
  return raw.replace(/\(\d+\)$/, '');
}

class SphinxStream implements RecognitionStream {
  private words: Word[] = [];
  // Silence of our own fed in for finalizes, as [where in the fed audio, how long], in ms.
  private readonly injected: [number, number][] = [];
  private fedBytes = 0;
  private oddByte: Buffer | null = null;
  private sentFirst = false;
  private finWait: NodeJS.Timeout | null = null;
  private ending = false;
  private closed = false;
  private readonly exited: Promise<string | null>;

  constructor(
    private readonly child: ChildProcess,
    private readonly input: Socket,
    private readonly config: StreamConfig,
    private readonly output: RecogniserOutput,
  ) {
    // A recogniser that died is reported by its exit; the failed write says nothing more.
    input.on('error', () => {});
    if (child.stdout) createInterface({ input: child.stdout }).on('line', (l) => this.onLine(l));
    this.exited = new Promise<string | null>((resolve) => {
      child.once('error', (err) => resolve(`The recogniser couldn't start (${err.message}).`));
      child.once('close', (code, signal) =>
        resolve(code === 0 ? null : `The recogniser stopped (${signal ?? `exit ${code}`}).`),
      );
    }).then((trouble) => {
      if (!this.ending) this.broke(trouble ?? 'The recogniser stopped before the stream ended.');
      return trouble;
    });
  }

  async audio(pcm: Buffer): Promise<void> {
    if (this.closed || this.ending) return;
    // Whole samples only, so that silence fed in for a finalize never splits one.
    let bytes = this.oddByte ? Buffer.concat([this.oddByte, pcm]) : pcm;
    this.oddByte = bytes.length % 2 === 1 ? Buffer.from(bytes.subarray(bytes.length - 1)) : null;
    if (this.oddByte) bytes = bytes.subarray(0, bytes.length - 1);
    await this.feed(bytes);
  }

  finalize(): void {
    if (this.closed || this.ending) return;
    const silenceMs = this.config.endpointDelayMs + FINALIZE_SILENCE_MS;
    this.injected.push([this.fedBytes / BYTES_PER_MS, silenceMs]);
    void this.feed(Buffer.alloc(silenceMs * BYTES_PER_MS));
    if (this.finWait) clearTimeout(this.finWait);
    this.finWait = setTimeout(() => this.answerFinalize([]), silenceMs + FINALIZE_WAIT_MS);
  }

  async end(): Promise<void> {
    if (this.closed) return;
    this.ending = true;
    this.input.end();
    const late = setTimeout(() => this.child.kill('SIGKILL'), END_WAIT_MS);
    const trouble = await this.exited;
    clearTimeout(late);
    if (trouble) return this.broke(trouble);
    if (this.finWait) this.answerFinalize([]);
    this.closed = true;
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.ending = true;
    if (this.finWait) clearTimeout(this.finWait);
    this.input.destroy();
    this.child.kill('SIGKILL');
  }

  private async feed(bytes: Buffer): Promise<void> {
    this.fedBytes += bytes.length;
    if (!this.input.write(bytes) && !this.closed) {
      await new Promise<void>((resolve) => {
        this.input.once('drain', resolve);
        this.input.once('close', resolve);
      });
    }
  }

  private onLine(line: string): void {
    if (this.closed) return;
    const match = SEGMENT.exec(line.trim());
    if (!match) return;
    const [, raw, start, end] = match as unknown as [string, string, string, string];
    if (raw === '</s>') {
      this.utteranceOver();
      return;
    }
    const text = wordOf(raw);
    if (text) {
      const startMs = this.streamMs(Number(start) * 1000);
      this.words.push({ text, startMs, endMs: this.streamMs(Number(end) * 1000) });
    }
  }

  private utteranceOver(): void {
    const words = this.words;
    this.words = [];
    if (words.length === 0) return;
    const tokens: Token[] = words.map((word) => {
      const token = wordToken(word, {
        first: !this.sentFirst,
        final: true,
        language: 'en',
        config: this.config,
      });
      this.sentFirst = true;
      return token;
    });
    if (this.config.endpointDetection) tokens.push({ text: END_TOKEN, is_final: true });
    if (this.finWait) this.answerFinalize(tokens);
    else this.output.tokens(tokens);
  }

  private answerFinalize(before: Token[]): void {
    if (this.finWait) clearTimeout(this.finWait);
    this.finWait = null;
    this.output.tokens([...before, { text: FIN_TOKEN, is_final: true }]);
  }

  /** The recogniser's times count our own silence too; the stream's don't. */
  private streamMs(fedMs: number): number {
    let ms = fedMs;
    for (const [at, length] of this.injected) if (at < fedMs) ms -= Math.min(length, fedMs - at);
    return Math.max(0, ms);
  }

  private broke(message: string): void {
    if (this.closed) return;
    this.closed = true;
    if (this.finWait) clearTimeout(this.finWait);
    this.input.destroy();
    this.output.fail(message);
  }
}
