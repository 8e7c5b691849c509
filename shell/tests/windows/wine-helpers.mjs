// What the installer's suite asks of wine and its prefix: running a Windows
// program and reading its output, the prefix user's folders, the registry,
// and what is on disk.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  closeSync,
  lstatSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  rmSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// No display: wine needs none for these programs.
export const env = { ...process.env, WINEDEBUG: '-all' };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
const WINE_NOISE =
  /wine32 is missing|multiarch needs|dpkg --add-architecture|apt-get install wine32/;

// Output goes to files, not pipes: the services that the first wine program
// starts inherit its standard handles and outlive it, and a pipe would keep
// the caller waiting for them.
export const OUTPUT = mkdtempSync(join(tmpdir(), 'corvane-installer-'));
process.on('exit', () => rmSync(OUTPUT, { recursive: true, force: true }));

export function run(program, args, { timeout = 120000 } = {}) {
  const files = ['stdout', 'stderr'].map((n) => join(OUTPUT, n));
  const fds = files.map((f) => openSync(f, 'w'));
  let r;
  try {
    r = spawnSync(program, args, { env, stdio: ['ignore', ...fds], timeout });
  } finally {
    fds.forEach((fd) => closeSync(fd));
  }
  if (r.error) throw new Error(`${program} ${args.join(' ')}: ${r.error.message}`);
  const [stdout, stderr] = files.map((f) => readFileSync(f, 'utf8').replaceAll('\r', ''));
  return {
    status: r.status,
    stdout,
    stderr: stderr
      .split('\n')
      .filter((l) => !WINE_NOISE.test(l))
      .join('\n'),
  };
}

// wine waits for the program it starts and passes on its exit status.
export function wine(...args) {
  return run('wine', args);
}

export function unixPath(windowsPath) {
  return run('winepath', ['-u', windowsPath]).stdout.trim();
}

// The prefix user's folders, as Windows and as Unix paths.
export function userFolders() {
  const vars = Object.fromEntries(
    run('wine', ['cmd.exe', '/c', 'set'])
      .stdout.split('\n')
      .map((l) => l.split('='))
      .filter((p) => p.length === 2)
      .map(([k, v]) => [k.toUpperCase(), v]),
  );
  const folders = {};
  for (const name of [
    'USERPROFILE',
    'LOCALAPPDATA',
    'APPDATA',
    'TEMP',
    'PROGRAMFILES',
    'PROGRAMFILES(X86)',
  ]) {
    assert.ok(vars[name], `the prefix has no ${name}`);
    folders[name] = { win: vars[name], unix: unixPath(vars[name]) };
  }
  return folders;
}

// Values of a registry key as {name: value}, or null when there is no key.
export function regValues(key) {
  const r = run('wine', ['reg', 'query', key]);
  if (r.status !== 0) return null;
  const values = {};
  for (const line of r.stdout.split('\n')) {
    const m = /^ {4}(.+?) {4}(REG_\w+) {4}(.*)$/.exec(line);
    if (m) values[m[1]] = m[2] === 'REG_DWORD' ? Number(m[3]) : m[3];
  }
  return values;
}

// Every file and folder below root ("d name", "f name"); links (wine points
// some user folders at the real home) are listed, never followed.
export function snapshot(root) {
  const out = new Set();
  const walk = (dir, rel) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const relPath = rel ? `${rel}/${name}` : name;
      const st = lstatSync(path);
      out.add(`${st.isSymbolicLink() ? 'l' : st.isDirectory() ? 'd' : 'f'} ${relPath}`);
      if (st.isDirectory() && !st.isSymbolicLink()) walk(path, relPath);
    }
  };
  walk(root, '');
  return out;
}

// The target of a shell link: the local base path of its LinkInfo.
export function shortcutTarget(file) {
  const b = readFileSync(file);
  assert.equal(b.readUInt32LE(0), 0x4c, 'not a shell link');
  const flags = b.readUInt32LE(20);
  let at = 0x4c;
  if (flags & 0x1) at += 2 + b.readUInt16LE(at); // the item id list
  assert.ok(flags & 0x2, 'the shortcut has no link info');
  const base = at + b.readUInt32LE(at + 16);
  return b.toString('latin1', base, b.indexOf(0, base));
}

export function waitUntil(done, ms) {
  const deadline = Date.now() + ms;
  while (!done() && Date.now() < deadline) {
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 200);
  }
}

// The lines of the user's registry that name the program (keys and values).
export function registryLines() {
  const out = join(OUTPUT, 'hkcu.reg');
  assert.equal(
    run('wine', ['reg', 'export', 'HKCU', `Z:${out.replaceAll('/', '\\')}`, '/y']).status,
    0,
  );
  const lines = readFileSync(out, 'utf16le')
    .split(/\r?\n/)
    .filter((l) => /corvane board|com\.corvane\.board/i.test(l));
  rmSync(out);
  return new Set(lines);
}
