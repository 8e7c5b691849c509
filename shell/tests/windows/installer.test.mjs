// The Windows installer that makensis made from the Windows build: what it
// carries (7z reads NSIS archives), and a silent install and uninstall under
// wine in the test prefix, which has neither Edge nor Chrome unless a case
// plants a stand-in where the program looks for one.
//   CORVANE_WINDOWS_BUILD=<windows build> CORVANE_VERSION=<version> WINEPREFIX=<prefix> \
//   WINEDLLOVERRIDES=…;winemenubuilder.exe=d node --test installer.test.mjs
// (run.sh sets these).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  env,
  OUTPUT,
  regValues,
  registryLines,
  run,
  shortcutTarget,
  snapshot,
  unixPath,
  userFolders,
  waitUntil,
  wine,
} from './wine-helpers.mjs';

const BUILD = process.env.CORVANE_WINDOWS_BUILD;
assert.ok(BUILD, 'CORVANE_WINDOWS_BUILD names the Windows build folder');
const VERSION = process.env.CORVANE_VERSION;
assert.ok(VERSION, 'CORVANE_VERSION names the version the installer was made with');
assert.ok(process.env.WINEPREFIX, 'WINEPREFIX names the test prefix');
// The menu builder would copy the Start-menu shortcut into the real user's
// desktop menus.
assert.match(
  process.env.WINEDLLOVERRIDES ?? '',
  /winemenubuilder\.exe=d/,
  'WINEDLLOVERRIDES turns wine’s menu builder off',
);
const EXE = join(BUILD, 'corvane-board.exe');
const INSTALLER = join(BUILD, `corvane-board_${VERSION}_x64-setup.exe`);
const PRODUCT = 'Corvane Board';
const UNINSTALL_KEY =
  'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.corvane.board';
const APP_PATHS = 'Software\\Microsoft\\Windows\\CurrentVersion\\App Paths';
const NO_ENGINE =
  /neither is installed on this computer\. Install Microsoft Edge \(https:\/\/www\.microsoft\.com\/edge\)/;

// The entry's QuietUninstallString run as the system runs it: the whole
// command line as it stands, from a batch file, since wine would quote an
// argument with a space that the uninstaller must find unquoted (_?=).
function quietUninstall() {
  const values = regValues(UNINSTALL_KEY);
  const command = values?.QuietUninstallString;
  if (!command) return null;
  const script = join(OUTPUT, 'uninstall.cmd');
  writeFileSync(script, `@${command}\r\n@exit /b %errorlevel%\r\n`);
  const folder = unixPath(values.InstallLocation);
  const temp = readdirSync(folders.TEMP.unix);
  const r = run('wine', ['cmd.exe', '/c', `Z:${script.replaceAll('/', '\\')}`]);
  // The uninstaller cannot remove itself: a helper removes it and the
  // folder once it has ended. An older entry's uninstaller goes on in a copy
  // in a new ~nsu folder of the temp folder, removed the same way. A minute
  // at most; what is left then is for the checks to find.
  const working = () =>
    readdirSync(folders.TEMP.unix).some((n) => /^~nsu/.test(n) && !temp.includes(n));
  waitUntil(() => !working() && (r.status !== 0 || !existsSync(folder)), 60000);
  return r;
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
      DisplayVersion: VERSION,
      Publisher: 'Corvane',
      DisplayIcon: `"${installDir}\\corvane-board.exe",0`,
      InstallLocation: installDir,
      UninstallString: `"${installDir}\\uninstall.exe"`,
      // In place, so that its status is the uninstall's own.
      QuietUninstallString: `"${installDir}\\uninstall.exe" /S _?=${installDir}`,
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
  let entry;
  // The installed file mapped into the stand-in's process, which is what
  // keeps it from being replaced or removed. (Its command line names the
  // program from the start: that is wine's own, before anything is loaded.)
  let loaded;
  const running = () => {
    if (program.exitCode !== null || program.signalCode !== null) return false;
    try {
      return readFileSync(`/proc/${program.pid}/maps`, 'latin1').includes(loaded);
    } catch {
      return false;
    }
  };
  before(() => {
    assert.equal(wine(INSTALLER, '/S').status, 0);
    installDir = `${folders.LOCALAPPDATA.win}\\Programs\\${PRODUCT}`;
    shortcut = join(
      folders.APPDATA.unix,
      'Microsoft/Windows/Start Menu/Programs',
      `${PRODUCT}.lnk`,
    );
    entry = regValues(UNINSTALL_KEY);
    const ping = join(unixPath('C:\\windows\\system32'), 'ping.exe');
    loaded = realpathSync(join(unixPath(installDir), 'corvane-board.exe'));
    copyFileSync(ping, loaded);
    // Far longer than the suite: it is killed after.
    program = spawn('wine', [`${installDir}\\corvane-board.exe`, '-n', '1000000', '127.0.0.1'], {
      env,
      stdio: 'ignore',
    });
    waitUntil(running, 30000);
    assert.ok(running(), 'the stand-in program did not start');
  });
  after(async () => {
    if (program.exitCode === null && program.signalCode === null) {
      const ended = new Promise((resolve) => program.once('exit', resolve));
      program.kill('SIGKILL');
      await ended;
    }
  });

  // What either may not touch: the files, the shortcut and the entry.
  const assertWhole = () => {
    assert.deepEqual(readdirSync(unixPath(installDir)).sort(), [
      'corvane-board.exe',
      'uninstall.exe',
    ]);
    assert.ok(!readFileSync(loaded).equals(readFileSync(EXE)), 'the running program was replaced');
    assert.ok(existsSync(shortcut), 'the shortcut is gone');
    assert.deepEqual(regValues(UNINSTALL_KEY), entry, 'the uninstall entry changed');
  };

  test('the uninstaller says so, ends with status 2 and removes nothing', () => {
    assert.ok(running(), 'the stand-in program is no longer running');
    const temp = readdirSync(folders.TEMP.unix);
    const uninstall = quietUninstall();
    assert.equal(uninstall.status, 2, uninstall.stderr);
    assert.match(
      uninstall.stderr,
      /Corvane Board is still running; close it, then uninstall again\./,
    );
    assertWhole();
    const left = readdirSync(folders.TEMP.unix).filter((n) => !temp.includes(n));
    assert.deepEqual(left, [], 'the uninstaller left something in the temp folder');
  });

  test('an install over it stops with status 2 and leaves the running program alone', () => {
    assert.ok(running(), 'the stand-in program is no longer running');
    const install = wine(INSTALLER, '/S');
    assert.equal(install.status, 2, install.stderr);
    assertWhole();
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
