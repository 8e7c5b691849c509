// The real executable with the real engine on this display: the window, the
// page's checks of every bridge command (reported through open_url), the
// window's sizes, and how the program ends.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import {
  childrenOf,
  freshDataHome,
  recordingOpener,
  startShell,
  stubProgram,
  tempDir,
  waitFor,
  windowState,
  windows,
  x11,
} from './helpers.mjs';

const PREFIX = 'error while running Corvane Board: ';

describe('a running shell', () => {
  const opener = recordingOpener();
  let shell;
  let id;

  before(async () => {
    shell = startShell({
      PATH: `${opener.dir}:${process.env.PATH}`,
      XDG_DATA_HOME: freshDataHome(),
    });
    [id] = await waitFor('the window', () => (windows().length > 0 ? windows() : null), 30000);
  });
  after(() => shell.child.kill('SIGKILL'));

  test('shows one maximized window titled "Corvane Board"', async () => {
    await waitFor('maximized', () => windowState(id).maximized);
    assert.deepEqual(windows(), [id]);
  });

  test('the page passes every bridge and page check', async () => {
    const report = await waitFor(
      'the page report',
      () => opener.lines().find((l) => l.includes('/report/')),
      60000,
    );
    assert.equal(report, 'http://127.0.0.1:8787/report/ok');
    assert.deepEqual(windows(), [id], 'still one window, still the page');
  });

  test('no zombie is left by open_url', async () => {
    await new Promise((r) => setTimeout(r, 300));
    const zombies = childrenOf(shell.child.pid).filter((c) => c.stat.startsWith('Z'));
    assert.deepEqual(zombies, []);
  });

  for (const [keys, code] of [
    ['ctrl+equal', 'Equal'],
    ['ctrl+plus', 'Equal'],
    ['ctrl+minus', 'Minus'],
    ['ctrl+KP_Add', 'NumpadAdd'],
  ]) {
    test(`${keys} does not zoom the page`, async () => {
      const before = opener.lines().length;
      spawnSync('xdotool', ['windowactivate', '--sync', id, 'key', '--clearmodifiers', keys]);
      const line = await waitFor(`the page to see ${keys}`, () =>
        opener
          .lines()
          .slice(before)
          .find((l) => l.includes('/key/')),
      );
      assert.equal(line, `http://127.0.0.1:8787/key/${code}/1`);
    });
  }

  test('restoring yields at least 1024 x 640', async () => {
    x11('restore', id);
    const state = await waitFor('a restored window of the minimum size', () => {
      const s = windowState(id);
      return !s.maximized && s.width >= 1024 && s.height >= 640 ? s : null;
    });
    assert.equal(state.fullscreen, false);
  });

  test('a smaller window grows back to 1024 x 640', async () => {
    x11('resize', id, '600', '400');
    await waitFor('the window to be made smaller', () => windowState(id).width < 1024, 5000).catch(
      () => {},
    );
    await waitFor('the minimum size again', () => {
      const s = windowState(id);
      return s.width >= 1024 && s.height >= 640;
    });
  });

  test('closing the window ends the program with status 0', async () => {
    x11('close', id);
    const end = await Promise.race([
      shell.exited,
      new Promise((r) => setTimeout(() => r({ code: 'still running' }), 20000)),
    ]);
    assert.equal(end.code, 0, end.stderr?.());
    assert.equal(end.stderr(), '');
  });
});

describe('failures end the program with one line', () => {
  const withoutChromium = tempDir('nochromium');
  const cases = [
    [
      'no Chromium installed',
      () => ({ PATH: withoutChromium }),
      /^the web engine Chromium was not found .*install the "chromium" package/,
    ],
    [
      'no display',
      () => ({ DISPLAY: '', WAYLAND_DISPLAY: '' }),
      /^no display to open the window on/,
    ],
    [
      'a browser that dies at start',
      () => ({ PATH: `${stubProgram('chromium', 'exit 3')}:${process.env.PATH}` }),
      /^the web engine stopped before opening its window \(exit status 3\)$/,
    ],
  ];
  for (const [name, env, cause] of cases) {
    test(name, async () => {
      const shell = startShell({ XDG_DATA_HOME: freshDataHome(), ...env() });
      const end = await shell.exited;
      assert.equal(end.code, 1);
      const lines = end.stderr().split('\n').filter(Boolean);
      assert.equal(lines.length, 1, end.stderr());
      assert.ok(lines[0].startsWith(PREFIX), lines[0]);
      assert.match(lines[0].slice(PREFIX.length), cause);
    });
  }

  test('a browser killed while running', async () => {
    const shell = startShell({ XDG_DATA_HOME: freshDataHome() });
    await waitFor('the window', () => windows().length > 0, 30000);
    const browser = childrenOf(shell.child.pid).find((c) => c.comm.startsWith('chromium'));
    assert.ok(browser, 'the browser is a child of the shell');
    process.kill(browser.pid, 'SIGKILL');
    const end = await shell.exited;
    assert.equal(end.code, 1);
    assert.equal(end.stderr(), `${PREFIX}the web engine stopped unexpectedly (signal 9)\n`);
  });

  test('SIGTERM closes the window and ends with status 0', async () => {
    const shell = startShell({ XDG_DATA_HOME: freshDataHome() });
    await waitFor('the window', () => windows().length > 0, 30000);
    shell.child.kill('SIGTERM');
    const end = await shell.exited;
    assert.equal(end.code, 0, end.stderr());
    await waitFor('the window to go', () => windows().length === 0, 10000);
  });
});
