// The Windows installer that makensis made from the Windows build: what it
// carries (7z reads NSIS archives), and a silent install and uninstall under
// wine in the test prefix, which has neither Edge nor Chrome unless a case
// plants a stand-in where the program looks for one.
//   CORVANE_WINDOWS_BUILD=<windows build> WINEPREFIX=<prefix> node --test installer.test.mjs
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import {
  closeSync,
  copyFileSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

const BUILD = process.env.CORVANE_WINDOWS_BUILD;
assert.ok(BUILD, 'CORVANE_WINDOWS_BUILD names the Windows build folder');
assert.ok(process.env.WINEPREFIX, 'WINEPREFIX names the test prefix');
const EXE = join(BUILD, 'corvane-board.exe');
const INSTALLER = join(BUILD, 'corvane-board_0.3.0_x64-setup.exe');
const PRODUCT = 'Corvane Board';
const UNINSTALL_KEY =
  'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.corvane.board';
const APP_PATHS = 'Software\\Microsoft\\Windows\\CurrentVersion\\App Paths';
const NO_ENGINE =
  /neither is installed on this computer\. Install Microsoft Edge \(https:\/\/www\.microsoft\.com\/edge\)/;

// No display: wine needs none for these programs, and the menu builder must
// not copy the Start-menu shortcut into the real user's desktop menus.
const env = {
  ...process.env,
  WINEDEBUG: '-all',
  WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d',
};
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
const WINE_NOISE =
  /wine32 is missing|multiarch needs|dpkg --add-architecture|apt-get install wine32/;

// Output goes to files, not pipes: the services that the first wine program
// starts inherit its standard handles and outlive it, and a pipe would keep
// the caller waiting for them.
const OUTPUT = mkdtempSync(join(tmpdir(), 'corvane-installer-'));
process.on('exit', () => rmSync(OUTPUT, { recursive: true, force: true }));

// after: what to wait for before the output is read (for a program that
// goes on in a process of its own).
function run(program, args, { timeout = 120000, after = () => {} } = {}) {
  const files = ['stdout', 'stderr'].map((n) => join(OUTPUT, n));
  const fds = files.map((f) => openSync(f, 'w'));
  let r;
  try {
    r = spawnSync(program, args, { env, stdio: ['ignore', ...fds], timeout });
  } finally {
    fds.forEach((fd) => closeSync(fd));
  }
  if (r.error) throw new Error(`${program} ${args.join(' ')}: ${r.error.message}`);
  after();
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
function wine(...args) {
  return run('wine', args);
}

function unixPath(windowsPath) {
  return run('winepath', ['-u', windowsPath]).stdout.trim();
}

// The prefix user's folders, as Windows and as Unix paths.
function userFolders() {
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
function regValues(key) {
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
function snapshot(root) {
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
function shortcutTarget(file) {
  const b = readFileSync(file);
  assert.equal(b.readUInt32LE(0), 0x4c, 'not a shell link');
  const flags = b.readUInt32LE(20);
  let at = 0x4c;
  if (flags & 0x1) at += 2 + b.readUInt16LE(at); // the item id list
  assert.ok(flags & 0x2, 'the shortcut has no link info');
  const base = at + b.readUInt32LE(at + 16);
  return b.toString('latin1', base, b.indexOf(0, base));
}

function quietUninstall() {
  const command = regValues(UNINSTALL_KEY)?.QuietUninstallString;
  if (!command) return null;
  const m = /^"([^"]+)" (.*)$/.exec(command);
  assert.ok(m, `QuietUninstallString is not a quoted program with arguments: ${command}`);
  const temp = readdirSync(folders.TEMP.unix);
  return run('wine', [m[1], ...m[2].split(' ')], { after: () => settle(temp) });
}

// The uninstaller goes on in a copy of itself in a new ~nsuN.tmp folder of
// the temp folder, which a helper removes once the copy has ended: wait for
// that (a minute at most; what is left then is for the checks to find).
function settle(tempBefore) {
  const working = () =>
    readdirSync(folders.TEMP.unix).some((n) => /^~nsu/.test(n) && !tempBefore.includes(n));
  waitUntil(() => !working(), 60000);
}

function waitUntil(done, ms) {
  const deadline = Date.now() + ms;
  while (!done() && Date.now() < deadline) {
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 200);
  }
}

// The lines of the user's registry that name the program (keys and values).
function registryLines() {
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

let folders;
let profileBefore;
let registryBefore;
before(() => {
  assert.ok(existsSync(INSTALLER), `no installer at ${INSTALLER}`);
  folders = userFolders();
  // A run that stopped half-way may have left its install behind.
  quietUninstall();
  profileBefore = snapshot(folders.USERPROFILE.unix);
  registryBefore = registryLines();
});

after(() => quietUninstall());

describe('what the installer carries', () => {
  test('the executable as built and its uninstaller, nothing else but the installer’s own plug-ins', () => {
    const listing = run('7z', ['l', '-slt', INSTALLER]);
    assert.equal(listing.status, 0, listing.stderr);
    assert.match(listing.stdout, /^Type = Nsis$/m);
    assert.match(listing.stdout, /^64-bit = \+$/m);
    const paths = listing.stdout
      .split('\n----------\n')[1]
      .split('\n')
      .filter((l) => l.startsWith('Path = '))
      .map((l) => l.slice('Path = '.length))
      .filter((p) => !p.startsWith('$PLUGINSDIR/'))
      .sort();
    assert.deepEqual(paths, ['corvane-board.exe', 'uninstall.exe']);
    const packed = spawnSync('7z', ['e', '-so', INSTALLER, 'corvane-board.exe'], {
      maxBuffer: 1 << 28,
    });
    assert.equal(packed.status, 0, String(packed.stderr));
    assert.ok(
      packed.stdout.equals(readFileSync(EXE)),
      'the packed executable differs from the build',
    );
  });
});

describe('a silent install and uninstall for the user, without Edge or Chrome', () => {
  let install;
  let installDir;
  let shortcut;
  before(() => {
    install = wine(INSTALLER, '/S');
    installDir = `${folders.LOCALAPPDATA.win}\\Programs\\${PRODUCT}`;
    shortcut = join(
      folders.APPDATA.unix,
      'Microsoft/Windows/Start Menu/Programs',
      `${PRODUCT}.lnk`,
    );
  });

  test('installs without asking, ends with status 0 and says that neither Edge nor Chrome is there', () => {
    assert.equal(install.status, 0, install.stderr);
    assert.match(install.stderr, NO_ENGINE, 'is an Edge or Chrome stand-in left in the prefix?');
  });

  test('puts the executable as built and the uninstaller into the user’s programs folder', () => {
    const dir = unixPath(installDir);
    assert.deepEqual(readdirSync(dir).sort(), ['corvane-board.exe', 'uninstall.exe']);
    assert.ok(readFileSync(join(dir, 'corvane-board.exe')).equals(readFileSync(EXE)));
  });

  test('adds a Start-menu shortcut to the installed executable', () => {
    assert.ok(existsSync(shortcut), shortcut);
    assert.equal(
      shortcutTarget(shortcut).toLowerCase(),
      `${installDir}\\corvane-board.exe`.toLowerCase(),
    );
  });

  test('registers its uninstaller for the user', () => {
    const values = regValues(UNINSTALL_KEY);
    assert.ok(values, `no ${UNINSTALL_KEY}`);
    const { EstimatedSize: size, ...rest } = values;
    assert.deepEqual(rest, {
      DisplayName: PRODUCT,
      DisplayVersion: '0.3.0',
      Publisher: 'Corvane',
      DisplayIcon: `"${installDir}\\corvane-board.exe",0`,
      InstallLocation: installDir,
      UninstallString: `"${installDir}\\uninstall.exe"`,
      QuietUninstallString: `"${installDir}\\uninstall.exe" /S`,
      NoModify: 1,
      NoRepair: 1,
    });
    // In KB, the installed files together.
    const kb = Math.ceil(readFileSync(EXE).length / 1024);
    assert.ok(size >= kb && size < kb + 512, `EstimatedSize ${size} for an executable of ${kb} KB`);
  });

  test('its quiet uninstall leaves no file, folder, shortcut or registry entry behind', () => {
    const uninstall = quietUninstall();
    assert.ok(uninstall, 'nothing to uninstall');
    assert.equal(uninstall.status, 0, uninstall.stderr);
    assert.equal(regValues(UNINSTALL_KEY), null, 'the uninstall entry is still there');
    assert.ok(!existsSync(shortcut), 'the shortcut is still there');
    assert.ok(!existsSync(unixPath(installDir)), 'the install folder is still there');
    const registryAfter = [...registryLines()].filter((l) => !registryBefore.has(l));
    assert.deepEqual(registryAfter, [], 'what the user’s registry still says of the program');
    const profileAfter = snapshot(folders.USERPROFILE.unix);
    const programs = 'AppData/Local/Programs';
    // The user's programs folder is the system's, there for every per-user program.
    const added = [...profileAfter].filter((e) => !profileBefore.has(e) && e !== `d ${programs}`);
    const removed = [...profileBefore].filter((e) => !profileAfter.has(e));
    assert.deepEqual({ added, removed }, { added: [], removed: [] });
    if (profileAfter.has(`d ${programs}`) && !profileBefore.has(`d ${programs}`)) {
      assert.deepEqual(readdirSync(join(folders.USERPROFILE.unix, programs)), []);
    }
  });
});

// A wall screen runs the program all day: neither the uninstaller nor an
// update may leave half an install behind when it is running. Wine's ping
// stands in for it under the program's name, since it runs without a display.
describe('while the program runs', () => {
  let program;
  let installDir;
  let shortcut;
  before(() => {
    assert.equal(wine(INSTALLER, '/S').status, 0);
    installDir = `${folders.LOCALAPPDATA.win}\\Programs\\${PRODUCT}`;
    shortcut = join(
      folders.APPDATA.unix,
      'Microsoft/Windows/Start Menu/Programs',
      `${PRODUCT}.lnk`,
    );
    const ping = join(unixPath('C:\\windows\\system32'), 'ping.exe');
    copyFileSync(ping, join(unixPath(installDir), 'corvane-board.exe'));
    program = spawn('wine', [`${installDir}\\corvane-board.exe`, '-n', '120', '127.0.0.1'], {
      env,
      stdio: 'ignore',
    });
    const running = () => {
      try {
        return readFileSync(`/proc/${program.pid}/cmdline`, 'latin1').includes('corvane-board.exe');
      } catch {
        return false;
      }
    };
    waitUntil(running, 20000);
    assert.ok(running(), 'the stand-in program did not start');
  });
  after(async () => {
    if (program.exitCode === null && program.signalCode === null) {
      const ended = new Promise((resolve) => program.once('exit', resolve));
      program.kill('SIGKILL');
      await ended;
    }
  });

  test('the uninstaller says so and removes nothing', () => {
    const temp = readdirSync(folders.TEMP.unix);
    const uninstall = quietUninstall();
    assert.match(
      uninstall.stderr,
      /Corvane Board is still running; close it, then uninstall again\./,
    );
    assert.ok(regValues(UNINSTALL_KEY), 'the uninstall entry is gone');
    assert.deepEqual(readdirSync(unixPath(installDir)).sort(), [
      'corvane-board.exe',
      'uninstall.exe',
    ]);
    assert.ok(existsSync(shortcut), 'the shortcut is gone');
    const left = readdirSync(folders.TEMP.unix).filter((n) => !temp.includes(n));
    assert.deepEqual(left, [], 'the uninstaller left its copy behind');
  });

  test('an install over it stops with a failure and leaves the running program alone', () => {
    const install = wine(INSTALLER, '/S');
    assert.notEqual(install.status, 0);
    const installed = readFileSync(join(unixPath(installDir), 'corvane-board.exe'));
    assert.ok(!installed.equals(readFileSync(EXE)), 'the running program was replaced');
  });
});

// The installer looks where the program looks; a stand-in file is enough.
describe('finding Edge or Chrome where the program looks', () => {
  const standIns = () => join(folders.LOCALAPPDATA.unix, 'corvane-stand-ins');
  const cases = [
    {
      name: 'Edge registered for the user, quoted and with %LOCALAPPDATA%',
      file: () => join(standIns(), 'msedge.exe'),
      key: `HKCU\\${APP_PATHS}\\msedge.exe`,
      value: () => ['REG_EXPAND_SZ', '"%LOCALAPPDATA%\\corvane-stand-ins\\msedge.exe"'],
      found: true,
    },
    {
      name: 'Chrome registered for the machine',
      file: () => join(standIns(), 'chrome.exe'),
      key: `HKLM\\${APP_PATHS}\\chrome.exe`,
      value: () => ['REG_SZ', `${folders.LOCALAPPDATA.win}\\corvane-stand-ins\\chrome.exe`],
      found: true,
    },
    {
      name: 'Edge registered, but its file is gone',
      key: `HKCU\\${APP_PATHS}\\msedge.exe`,
      value: () => ['REG_SZ', `${folders.LOCALAPPDATA.win}\\corvane-stand-ins\\msedge.exe`],
      found: false,
    },
    {
      name: 'Chrome in the 32-bit program files',
      file: () => join(folders['PROGRAMFILES(X86)'].unix, 'Google/Chrome/Application/chrome.exe'),
      found: true,
    },
    {
      name: 'Edge in the program files',
      file: () => join(folders.PROGRAMFILES.unix, 'Microsoft/Edge/Application/msedge.exe'),
      found: true,
    },
    {
      name: 'Chrome installed for the user alone',
      file: () => join(folders.LOCALAPPDATA.unix, 'Google/Chrome/Application/chrome.exe'),
      found: true,
    },
    {
      name: 'a folder named msedge.exe',
      folder: () => join(folders.LOCALAPPDATA.unix, 'Microsoft/Edge/Application/msedge.exe'),
      found: false,
    },
  ];

  for (const c of cases) {
    test(`${c.name}: ${c.found ? 'installs without a word' : 'says neither is there'}`, () => {
      const made = [];
      // Makes the folders of path, noting the first one it made, to take away after.
      const plantFolder = (path) => {
        let top = path;
        while (!existsSync(dirname(top))) top = dirname(top);
        if (!existsSync(top)) made.push(top);
        mkdirSync(path, { recursive: true });
      };
      try {
        if (c.file) {
          plantFolder(dirname(c.file()));
          writeFileSync(c.file(), 'MZ');
        }
        if (c.folder) plantFolder(c.folder());
        if (c.key) {
          const [type, data] = c.value();
          assert.equal(
            run('wine', ['reg', 'add', c.key, '/ve', '/t', type, '/d', data, '/f']).status,
            0,
          );
        }
        const install = wine(INSTALLER, '/S');
        assert.equal(install.status, 0, install.stderr);
        if (c.found) assert.doesNotMatch(install.stderr, NO_ENGINE);
        else assert.match(install.stderr, NO_ENGINE);
      } finally {
        if (c.key) run('wine', ['reg', 'delete', c.key, '/f']);
        if (c.file) rmSync(c.file(), { force: true });
        for (const dir of made) rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});
