// The .deb that CPack makes from the build: installed with dpkg into an empty
// root of its own (its own package database; no container, no root rights),
// its control data and files checked, the executable it installs started on
// the test display, and removed again.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ID, BUILD, freshDataHome, tempDir, TITLE, waitFor, windows } from './helpers.mjs';

function run(program, args, env = process.env) {
  const r = spawnSync(program, args, { encoding: 'utf8', timeout: 120000, env });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.stderr}${r.error ?? ''}`);
  return r.stdout;
}

// dpkg on a root of its own: its database and log live there, an ordinary
// user may run it, and the dependencies (not in that root) are only reported.
// dpkg looks for ldconfig and start-stop-daemon on PATH before it starts.
function dpkg(root, ...args) {
  const env = { ...process.env, PATH: `${process.env.PATH}:/usr/sbin:/sbin` };
  return run(
    'dpkg',
    [`--root=${root}`, `--log=${root}/var/log/dpkg.log`, '--force-not-root', ...args],
    env,
  );
}

function emptyRoot() {
  const root = tempDir('root');
  for (const dir of [
    'var/lib/dpkg/info',
    'var/lib/dpkg/updates',
    'var/lib/dpkg/triggers',
    'var/log',
  ]) {
    mkdirSync(join(root, dir), { recursive: true });
  }
  for (const file of ['status', 'available']) writeFileSync(join(root, 'var/lib/dpkg', file), '');
  return root;
}

// "name (>= 1.2)" into its parts; alternatives ("a | b") are not used here.
function dependency(text) {
  const m = /^([a-z0-9][a-z0-9+.-]*)(?:\s*\((<<|<=|=|>=|>>)\s*([^)\s]+)\))?$/.exec(text.trim());
  assert.ok(m, `not a simple dependency: ${text}`);
  return { name: m[1], op: m[2], version: m[3] };
}

describe('the Linux package', () => {
  let deb;
  let root;
  before(() => {
    const out = tempDir('deb');
    run('cpack', ['--config', join(BUILD, 'CPackConfig.cmake'), '-B', out]);
    const debs = readdirSync(out).filter((n) => n.endsWith('.deb'));
    assert.equal(debs.length, 1, `cpack made ${debs.join(', ')}`);
    deb = join(out, debs[0]);
    root = emptyRoot();
    dpkg(root, '--force-depends', '-i', deb);
  });

  test('control data names the package, its version and what it needs', () => {
    const field = (name) => run('dpkg-deb', ['-f', deb, name]).trim();
    assert.equal(field('Package'), 'corvane-board');
    assert.equal(field('Version'), '0.3.0');
    assert.equal(field('Architecture'), run('dpkg', ['--print-architecture']).trim());
    const depends = field('Depends').split(',').map(dependency);
    const names = depends.map((d) => d.name);
    for (const needed of ['chromium', 'libsecret-1-0', 'libx11-6', 'libbrotli1']) {
      assert.ok(names.includes(needed), `Depends lacks ${needed}: ${names.join(', ')}`);
    }
    // What it needs is there on this Debian, in versions that satisfy it.
    for (const { name, op, version } of depends) {
      const installed = run('dpkg-query', ['-W', '-f', '${Version}', name]).trim();
      if (op) {
        const ok = spawnSync('dpkg', ['--compare-versions', installed, op, version]);
        assert.equal(ok.status, 0, `${name} ${installed} is not ${op} ${version}`);
      }
    }
  });

  test('dpkg installs it: the executable, its desktop entry and icon under /usr', () => {
    assert.match(dpkg(root, '-s', 'corvane-board'), /^Status: install ok installed$/m);
    const files = dpkg(root, '-L', 'corvane-board')
      .split('\n')
      .filter((p) => p && statSync(join(root, p)).isFile())
      .sort();
    assert.deepEqual(files, [
      '/usr/bin/corvane-board',
      `/usr/share/applications/${APP_ID}.desktop`,
      `/usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
    ]);
    assert.ok(
      statSync(join(root, 'usr/bin/corvane-board')).mode & 0o111,
      'the program is not executable',
    );
    const entry = readFileSync(join(root, `usr/share/applications/${APP_ID}.desktop`), 'utf8');
    assert.match(entry, /^Exec=corvane-board$/m);
    assert.match(entry, new RegExp(`^Icon=${APP_ID.replaceAll('.', '\\.')}$`, 'm'));
    assert.match(entry, new RegExp(`^Name=${TITLE}$`, 'm'));
  });

  describe('the installed executable', () => {
    let shell;
    after(() => shell?.kill('SIGKILL'));

    test('opens its window and ends with status 0 when asked to stop', async () => {
      assert.equal(windows().length, 0, 'a window of an earlier test is still open');
      shell = spawn(join(root, 'usr/bin/corvane-board'), [], {
        env: { ...process.env, XDG_DATA_HOME: freshDataHome() },
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      let stderr = '';
      shell.stderr.on('data', (d) => (stderr += d));
      const exited = new Promise((resolve) => shell.on('exit', (code) => resolve(code)));
      await waitFor('the window', () => windows().length > 0, 30000);
      shell.kill('SIGTERM');
      assert.equal(await exited, 0, stderr);
    });
  });

  test('dpkg removes it again, leaving nothing under /usr', () => {
    dpkg(root, '--purge', 'corvane-board');
    assert.equal(spawnSync('dpkg', [`--root=${root}`, '-s', 'corvane-board']).status, 1);
    assert.ok(!existsSync(join(root, 'usr')), 'something is left under /usr');
  });
});
