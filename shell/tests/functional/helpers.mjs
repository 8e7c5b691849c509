// Shared pieces of the functional tests: the built programs, throw-away
// folders, a stand-in xdg-open that records what it was asked to open, and
// waiting without fixed sleeps.
import { spawn, spawnSync } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const BUILD =
  process.env.CORVANE_SHELL_BUILD ?? new URL('../../build', import.meta.url).pathname;
export const COMMAND = join(BUILD, 'tests/corvane-command');
export const FIXTURE_SHELL = join(BUILD, 'tests/corvane-board-fixture');
export const X11_WINDOW = join(BUILD, 'tests/x11-window');
export const TITLE = 'Corvane Board';
export const APP_ID = 'com.corvane.board';

export function tempDir(label) {
  return mkdtempSync(join(tmpdir(), `corvane-${label}-`));
}

// A folder holding an executable script under the given name.
export function stubProgram(name, body) {
  const dir = tempDir('stub');
  const file = join(dir, name);
  writeFileSync(file, `#!/bin/sh\n${body}\n`);
  chmodSync(file, 0o755);
  return dir;
}

// A stand-in xdg-open that appends each argument list to a file.
export function recordingOpener() {
  const log = join(tempDir('opened'), 'opened.txt');
  const dir = stubProgram('xdg-open', `printf '%s\\n' "$*" >> '${log}'`);
  return {
    dir,
    log,
    lines: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}

export function runCommand(command, args = {}, env = {}) {
  const r = spawnSync(COMMAND, [command, JSON.stringify(args)], {
    env: { ...process.env, ...env },
    encoding: 'utf8',
    timeout: 20000,
  });
  if (r.status !== 0)
    throw new Error(`corvane-command ${command} failed: ${r.stderr}${r.error ?? ''}`);
  return JSON.parse(r.stdout);
}

export async function waitFor(what, test, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export function x11(...args) {
  const r = spawnSync(X11_WINDOW, args, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`x11-window ${args.join(' ')}: ${r.stderr}`);
  return r.stdout.trim();
}

export const windows = () => x11('find', TITLE).split('\n').filter(Boolean);
export const windowState = (id) => JSON.parse(x11('state', id));

// Starts the shell with the test page; resolves its exit as {code, signal, stderr}.
export function startShell(env) {
  const child = spawn(FIXTURE_SHELL, [], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) =>
    child.on('exit', (code, signal) => {
      // 'exit' can come before the last of stderr has been read: wait for its end,
      // or a moment if something the shell started still holds it open.
      const settle = () => resolve({ code, signal, stderr: () => stderr });
      if (child.stderr.readableEnded) return settle();
      child.stderr.once('end', settle);
      setTimeout(settle, 2000).unref();
    }),
  );
  return { child, exited };
}

export function childrenOf(pid) {
  const r = spawnSync('ps', ['--ppid', String(pid), '-o', 'pid=,stat=,comm='], {
    encoding: 'utf8',
  });
  return r.stdout
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean)
    .map((l) => {
      const [p, stat, comm] = l.split(/\s+/);
      return { pid: Number(p), stat, comm };
    });
}

export function freshDataHome() {
  const dir = tempDir('data');
  mkdirSync(dir, { recursive: true });
  return dir;
}
