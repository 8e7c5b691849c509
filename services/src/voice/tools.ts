// The command-line tools behind translation and speech, run the one safe way:
// an argument list without a shell, the text on stdin, a deadline, a cap on
// what they may write, and only a few at once.
import { spawn } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ServiceError } from '../core/errors.ts';

export class ToolError extends Error {
  override name = 'ToolError';
}

export interface ToolRun {
  command: string;
  args: readonly string[];
  input: Buffer | string;
  timeoutMs: number;
  /** Bytes of output past which the tool is stopped and the run fails. */
  maxOutput: number;
  /**
   * Hands the input over as a private file on stdin rather than a pipe, for
   * tools that open /dev/stdin by name (apertium does), which fails on the
   * socket Node gives a child for a pipe.
   */
  inputAsFile?: boolean;
}

const STDERR_KEEP = 2000;

/** Runs one tool to its end: its output, or a ToolError saying why not. */
export async function runTool(run: ToolRun): Promise<Buffer> {
  if (!run.inputAsFile) return spawnTool(run, 'pipe');
  const dir = mkdtempSync(join(tmpdir(), 'corvane-tool-'));
  try {
    const file = join(dir, 'input');
    writeFileSync(file, run.input, { mode: 0o600 });
    const fd = openSync(file, 'r');
    try {
      return await spawnTool(run, fd);
    } finally {
      closeSync(fd);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function spawnTool(run: ToolRun, stdin: 'pipe' | number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const child = spawn(run.command, [...run.args], {
      shell: false,
      stdio: [stdin, 'pipe', 'pipe'],
    });
    const chunks: Buffer[] = [];
    let size = 0;
    let stderr = '';
    let failure: string | undefined;
    const fail = (why: string) => {
      failure ??= why;
      child.kill('SIGKILL');
    };
    const timer = setTimeout(() => fail(`took longer than ${run.timeoutMs} ms`), run.timeoutMs);
    child.stdout!.on('data', (chunk: Buffer) => {
      size += chunk.length;
      if (size > run.maxOutput) fail(`wrote more than ${run.maxOutput} bytes`);
      else chunks.push(chunk);
    });
    child.stderr!.on('data', (chunk: Buffer) => {
      if (stderr.length < STDERR_KEEP) stderr += chunk.toString('utf8').slice(0, STDERR_KEEP);
    });
    child.on('error', (err) => fail(err.message));
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      if (failure === undefined && code !== 0)
        failure = `ended with ${code ?? signal}: ${stderr.trim().slice(0, STDERR_KEEP)}`;
      if (failure !== undefined) reject(new ToolError(`${run.command} ${failure}`));
      else resolve(Buffer.concat(chunks));
    });
    // A tool that stops reading early (or never starts) must not fail the service.
    child.stdin?.on('error', () => {});
    child.stdin?.end(run.input);
  });
}

/**
 * At most `max` jobs at once, the others waiting in the order they came, so
 * that a host's pieces are ready in the order they were spoken. Past
 * `maxWaiting`, new jobs are refused at once rather than queued for ever.
 */
export class Slots {
  private running = 0;
  private readonly waiting: (() => void)[] = [];

  constructor(
    private readonly max: number,
    private readonly maxWaiting: number,
  ) {}

  async run<T>(job: () => Promise<T>): Promise<T> {
    if (this.running >= this.max) {
      if (this.waiting.length >= this.maxWaiting)
        throw new ServiceError(503, 'busy', 'Too much is being translated or spoken; try again.');
      await new Promise<void>((resolve) => this.waiting.push(resolve));
    } else {
      this.running += 1;
    }
    try {
      return await job();
    } finally {
      const next = this.waiting.shift();
      // The slot passes straight to the next job, so `running` stays as it is.
      if (next) next();
      else this.running -= 1;
    }
  }
}
