// The native commands against the real platform: the Secret Service of this
// private session bus, the XDG data folder and xdg-open found on PATH.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { APP_ID, recordingOpener, runCommand, stubProgram, tempDir, waitFor } from './helpers.mjs';

const SECRET = 'abcdefghijABCDEFGHIJ0123456789-_abcdefgh';
const SITE = 'http://127.0.0.1:8787';

function storedBySecretTool() {
  const r = spawnSync('secret-tool', ['lookup', 'service', 'Corvane Meet Room', 'user', 'screen'], {
    encoding: 'utf8',
  });
  return r.status === 0 ? r.stdout : null;
}

describe('credential commands in the Secret Service', () => {
  // One sequence: each step sees what the steps before it stored.
  const steps = [
    ['clear with nothing stored', 'secret_clear', {}, { ok: true, value: null }, null],
    ['get with nothing stored', 'secret_get', {}, { ok: true, value: null }, null],
    [
      'set a 40-character screen secret',
      'secret_set',
      { value: SECRET },
      { ok: true, value: null },
      SECRET,
    ],
    ['get returns it', 'secret_get', {}, { ok: true, value: SECRET }, SECRET],
    [
      '39 characters are refused',
      'secret_set',
      { value: SECRET.slice(1) },
      { ok: false, value: 'invalid secret' },
      SECRET,
    ],
    [
      '65 characters are refused',
      'secret_set',
      { value: SECRET + SECRET.slice(15) },
      { ok: false, value: 'invalid secret' },
      SECRET,
    ],
    [
      'a full stop is refused',
      'secret_set',
      { value: SECRET.slice(1) + '.' },
      { ok: false, value: 'invalid secret' },
      SECRET,
    ],
    [
      'a plus is refused',
      'secret_set',
      { value: '+' + SECRET.slice(1) },
      { ok: false, value: 'invalid secret' },
      SECRET,
    ],
    [
      'an account token replaces it',
      'secret_set',
      { value: 'acct:' + SECRET },
      { ok: true, value: null },
      'acct:' + SECRET,
    ],
    [
      'get returns the prefix too',
      'secret_get',
      {},
      { ok: true, value: 'acct:' + SECRET },
      'acct:' + SECRET,
    ],
    [
      'a 20-character token is refused',
      'secret_set',
      { value: 'acct:' + SECRET.slice(20) },
      { ok: false, value: 'invalid secret' },
      'acct:' + SECRET,
    ],
    ['clear removes it', 'secret_clear', {}, { ok: true, value: null }, null],
    ['clear again still succeeds', 'secret_clear', {}, { ok: true, value: null }, null],
    ['get after clear', 'secret_get', {}, { ok: true, value: null }, null],
  ];
  for (const [name, command, args, reply, stored] of steps) {
    test(name, () => {
      assert.deepEqual(runCommand(command, args), reply);
      assert.equal(storedBySecretTool(), stored);
    });
  }

  test('a store that cannot be reached answers with its own words', () => {
    const env = { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus', DISPLAY: '' };
    for (const [command, args] of [
      ['secret_get', {}],
      ['secret_set', { value: SECRET }],
      ['secret_clear', {}],
    ]) {
      const reply = runCommand(command, args, env);
      assert.equal(reply.ok, false, command);
      assert.equal(typeof reply.value, 'string');
      assert.ok(reply.value.length > 0 && reply.value !== 'invalid secret', reply.value);
    }
  });
});

describe('install_id in the XDG data folder', () => {
  const idFile = (home) => join(home, APP_ID, 'install.id');
  const cases = [
    [
      'no file: folder and file are made',
      undefined,
      (id) => /^[A-Za-z0-9_-]{32}$/.test(id),
      'fresh',
    ],
    [
      'an id with a line end: trimmed, file unchanged',
      'Stored-id_0123456789abcdefghijkl\n',
      (id) => id === 'Stored-id_0123456789abcdefghijkl',
      'unchanged',
    ],
    ['10 characters: replaced', '0123456789', (id) => /^[A-Za-z0-9_-]{32}$/.test(id), 'fresh'],
    ['65 characters: replaced', 'x'.repeat(65), (id) => /^[A-Za-z0-9_-]{32}$/.test(id), 'fresh'],
    [
      'not UTF-8: replaced',
      Buffer.from([0xff, 0xfe, ...Buffer.from('x'.repeat(30))]),
      (id) => /^[A-Za-z0-9_-]{32}$/.test(id),
      'fresh',
    ],
  ];
  for (const [name, before, valid, after] of cases) {
    test(name, () => {
      const home = tempDir('xdg');
      if (before !== undefined) {
        mkdirSync(join(home, APP_ID), { recursive: true });
        writeFileSync(idFile(home), before);
      }
      const first = runCommand('install_id', {}, { XDG_DATA_HOME: home });
      assert.equal(first.ok, true, first.value);
      assert.ok(valid(first.value), first.value);
      const onDisk = readFileSync(idFile(home));
      assert.deepEqual(onDisk, after === 'fresh' ? Buffer.from(first.value) : Buffer.from(before));
      assert.deepEqual(runCommand('install_id', {}, { XDG_DATA_HOME: home }), first);
    });
  }

  test('without XDG_DATA_HOME the folder is under ~/.local/share', () => {
    const home = tempDir('home');
    const reply = runCommand('install_id', {}, { XDG_DATA_HOME: '', HOME: home });
    assert.equal(reply.ok, true);
    assert.equal(
      readFileSync(join(home, '.local/share', APP_ID, 'install.id'), 'utf8'),
      reply.value,
    );
  });

  test('a data folder that cannot be made fails with the file system words', () => {
    const reply = runCommand('install_id', {}, { XDG_DATA_HOME: '/dev/null/nowhere' });
    assert.equal(reply.ok, false);
    assert.match(reply.value, /\/dev\/null\/nowhere/);
  });
});

describe('open_url with xdg-open', () => {
  const cases = [
    ['a page of the site opens', `${SITE}/signup`, { ok: true, value: null }, true],
    ['the site prefix alone opens', `${SITE}/`, { ok: true, value: null }, true],
    [
      'a query with "&" is refused',
      `${SITE}/pricing?a=1&b=2`,
      { ok: false, value: 'not allowed' },
      false,
    ],
    ['"%" is refused', `${SITE}/a%20b`, { ok: false, value: 'not allowed' }, false],
    [
      'another site is refused',
      'https://other.example/signup',
      { ok: false, value: 'not allowed' },
      false,
    ],
    [
      '200 bytes are refused',
      `${SITE}/${'a'.repeat(200 - SITE.length - 1)}`,
      { ok: false, value: 'not allowed' },
      false,
    ],
    [
      '199 bytes open',
      `${SITE}/${'a'.repeat(199 - SITE.length - 1)}`,
      { ok: true, value: null },
      true,
    ],
  ];
  for (const [name, url, reply, opens] of cases) {
    test(name, async () => {
      const opener = recordingOpener();
      assert.deepEqual(
        runCommand('open_url', { url }, { PATH: `${opener.dir}:${process.env.PATH}` }),
        reply,
      );
      if (opens) {
        await waitFor('xdg-open to run', () => opener.lines().length > 0);
        assert.deepEqual(opener.lines(), [url]);
      } else {
        await new Promise((r) => setTimeout(r, 200));
        assert.deepEqual(opener.lines(), []);
      }
    });
  }

  test('the command answers while the browser is still starting', async () => {
    const dir = tempDir('gate');
    const started = join(dir, 'started');
    const release = join(dir, 'release');
    const slow = stubProgram(
      'xdg-open',
      `touch '${started}'\nwhile [ ! -e '${release}' ]; do sleep 0.05; done`,
    );
    try {
      const reply = runCommand(
        'open_url',
        { url: `${SITE}/pricing` },
        { PATH: `${slow}:${process.env.PATH}` },
      );
      assert.deepEqual(reply, { ok: true, value: null });
      await waitFor('xdg-open to start', () => existsSync(started));
    } finally {
      writeFileSync(release, '');
    }
  });

  test('no xdg-open on PATH fails with the system words', () => {
    const empty = tempDir('empty');
    const reply = runCommand('open_url', { url: `${SITE}/signup` }, { PATH: empty });
    assert.deepEqual(reply, {
      ok: false,
      value: 'cannot start xdg-open: No such file or directory',
    });
  });
});
