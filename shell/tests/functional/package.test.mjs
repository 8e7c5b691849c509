// The .deb that CPack makes from the build: its control data and files, and
// the executable it installs, unpacked into a throw-away root and started on
// the test display.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ID, BUILD, freshDataHome, tempDir, TITLE, waitFor, windows } from './helpers.mjs';

function run(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8', timeout: 120000 });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.stderr}${r.error ?? ''}`);
  return r.stdout;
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
    root = tempDir('root');
    run('dpkg-deb', ['-x', deb, root]);
  });

  test('control data names the package, its version and what it needs', () => {
    const field = (name) => run('dpkg-deb', ['-f', deb, name]).trim();
    assert.equal(field('Package'), 'corvane-board');
    assert.equal(field('Version'), '0.3.0');
    assert.equal(field('Architecture'), run('dpkg', ['--print-architecture']).trim());
    const depends = field('Depends')
      .split(',')
      .map((d) => d.trim().split(' ')[0]);
    for (const needed of ['chromium', 'libsecret-1-0', 'libx11-6', 'libbrotli1']) {
      assert.ok(depends.includes(needed), `Depends lacks ${needed}: ${depends.join(', ')}`);
    }
  });

  test('installs the executable, its desktop entry and icon under /usr', () => {
    const files = run('dpkg-deb', ['-c', deb])
      .split('\n')
      .filter((l) => l.startsWith('-'))
      .map((l) => l.split(/\s+/).pop())
      .sort();
    assert.deepEqual(files, [
      './usr/bin/corvane-board',
      `./usr/share/applications/${APP_ID}.desktop`,
      `./usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
    ]);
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
});
