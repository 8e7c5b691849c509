// The real executable with the real engine on this display: the window, the
// page's checks of every bridge command (reported through open_url), the
// window's sizes, and how the program ends.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import {
  childrenOf,
  freshDataHome,
  recordingOpener,
  startShell,
  stubProgram,
  tempDir,
  TITLE,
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

  test('ctrl + wheel does not zoom the page', async () => {
    const before = opener.lines().length;
    spawnSync('xdotool', [
      'windowactivate',
      '--sync',
      id,
      'keydown',
      'ctrl',
      'click',
      '4',
      'click',
      '4',
    ]);
    spawnSync('xdotool', ['keyup', 'ctrl']);
    const line = await waitFor('the page to see the wheel', () =>
      opener
        .lines()
        .slice(before)
        .find((l) => l.includes('/wheel/')),
    );
    assert.equal(line, 'http://127.0.0.1:8787/wheel/1');
  });

  test('full screen covers the screen with no exit hint over the page', async () => {
    spawnSync('xdotool', ['windowactivate', '--sync', id, 'key', 'F9']);
    await waitFor('full screen', () => windowState(id).fullscreen);
    // The engine's hint would sit at the top centre for a few seconds: that
    // band must be the page's own plain ground.
    const band = spawnSync(
      'import',
      ['-window', 'root', '-crop', '800x120+560+0', '-format', '%[fx:standard_deviation]', 'info:'],
      { encoding: 'utf8' },
    );
    assert.equal(Number(band.stdout), 0, 'the top centre shows something over the page');
    spawnSync('xdotool', ['windowactivate', '--sync', id, 'key', 'F8']);
    await waitFor('the page to report leaving full screen', () =>
      opener.lines().find((l) => l.includes('/fullscreen/false/ok')),
    );
    await waitFor('out of full screen', () => !windowState(id).fullscreen);
    await waitFor('maximized again', () => windowState(id).maximized);
  });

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

// Kiosk set-ups often run on a bare X display, where nobody carries out the
// engine's maximize or full screen: the window must cover the screen anyway.
describe('on a display without a window manager', () => {
  const display = tempDir('bare-display');
  const opener = recordingOpener();
  const saved = process.env.DISPLAY;
  let xvfb;
  let shell;
  let id;

  before(async () => {
    xvfb = spawn(
      'bash',
      ['-c', `exec Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"${display}/number"`],
      { stdio: 'ignore' },
    );
    const number = await waitFor('the bare display', () => {
      try {
        return readFileSync(`${display}/number`, 'utf8').trim();
      } catch {
        return null;
      }
    });
    process.env.DISPLAY = `:${number}`;
    shell = startShell({
      DISPLAY: process.env.DISPLAY,
      PATH: `${opener.dir}:${process.env.PATH}`,
      XDG_DATA_HOME: freshDataHome(),
    });
    // No manager keeps a client list here: the window is found by its title.
    id = await waitFor(
      'the window',
      () =>
        spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${TITLE}$`], {
          encoding: 'utf8',
        })
          .stdout.trim()
          .split('\n')[0],
      30000,
    );
  });
  after(() => {
    shell?.child.kill('SIGKILL');
    xvfb?.kill();
    process.env.DISPLAY = saved;
  });

  const covers = () => {
    const s = windowState(id);
    return s.width === 1600 && s.height === 900 ? s : null;
  };

  test('the window covers the screen from the start', async () => {
    await waitFor('a window as big as the screen', covers);
  });

  test('full screen on and off keeps it covering the screen', async () => {
    // The page takes keys once it has reported its checks.
    await waitFor(
      'the page report',
      () => opener.lines().find((l) => l.includes('/report/')),
      60000,
    );
    for (const [key, on] of [
      ['F9', true],
      ['F8', false],
    ]) {
      // No manager hands out focus here; the X server gives it directly.
      spawnSync('xdotool', ['windowfocus', id, 'key', key]);
      const line = await waitFor(`the page's report of ${key}`, () =>
        opener.lines().find((l) => l.includes(`/fullscreen/${on}/`)),
      );
      assert.equal(line, `http://127.0.0.1:8787/fullscreen/${on}/ok`);
      await waitFor(`a window as big as the screen after ${key}`, covers, 5000);
    }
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
      assert.equal(end.code, 1, end.stderr());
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
