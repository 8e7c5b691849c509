// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  INSTALL_ID_KEY,
  SECRET_KEY,
  SITE_ROOT,
  clearSecret,
  freshInstallId,
  getSecret,
  inShell,
  installId,
  openCorvane,
  setFullscreen,
  setSecret,
} from './device.ts';

const SECRET = 'a-B_c'.repeat(8); // 40 characters
const ID_FORM = /^[A-Za-z0-9_-]{32}$/;

afterEach(() => {
  delete window.__corvane;
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('inside the shell', () => {
  let invoke: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    invoke = vi.fn();
    window.__corvane = { invoke } as unknown as NonNullable<Window['__corvane']>;
  });

  it('is detected by the bridge object', () => {
    expect(inShell()).toBe(true);
  });

  it.each([
    [
      'getSecret',
      () => getSecret(),
      'secret_get',
      {},
      'acct:' + 'x'.repeat(40),
      'acct:' + 'x'.repeat(40),
    ],
    ['getSecret with nothing stored', () => getSecret(), 'secret_get', {}, null, null],
    ['setSecret', () => setSecret(SECRET), 'secret_set', { value: SECRET }, null, undefined],
    ['clearSecret', () => clearSecret(), 'secret_clear', {}, null, undefined],
    ['installId', () => installId(), 'install_id', {}, 'Q'.repeat(32), 'Q'.repeat(32)],
    [
      'openCorvane("pricing")',
      () => openCorvane('pricing'),
      'open_url',
      { url: `${SITE_ROOT}/pricing` },
      null,
      undefined,
    ],
    [
      'openCorvane("/pricing")',
      () => openCorvane('/pricing'),
      'open_url',
      { url: `${SITE_ROOT}/pricing` },
      null,
      undefined,
    ],
    [
      'openCorvane("/signup")',
      () => openCorvane('/signup'),
      'open_url',
      { url: 'http://127.0.0.1:8787/signup' },
      null,
      undefined,
    ],
    [
      'setFullscreen(true)',
      () => setFullscreen(true),
      'window_set_fullscreen',
      { label: 'main', value: true },
      null,
      undefined,
    ],
    [
      'setFullscreen(false)',
      () => setFullscreen(false),
      'window_set_fullscreen',
      { label: 'main', value: false },
      null,
      undefined,
    ],
  ])(
    '%s calls its command and answers its result',
    async (_name, run, command, args, answer, result) => {
      invoke.mockResolvedValue(answer);
      await expect(run()).resolves.toEqual(result);
      expect(invoke).toHaveBeenCalledTimes(1);
      expect(invoke).toHaveBeenCalledWith(command, args);
    },
  );

  it.each([
    ['getSecret', () => getSecret(), 'Secret Service is locked'],
    ['setSecret', () => setSecret('short'), 'invalid secret'],
    ['clearSecret', () => clearSecret(), 'Secret Service is not running'],
    ['installId', () => installId(), 'Permission denied'],
  ])('%s passes the failure text on', async (_name, run, text) => {
    invoke.mockRejectedValue(text);
    await expect(run()).rejects.toBe(text);
  });

  it.each([
    ['openCorvane refused', () => openCorvane('a b'), () => Promise.reject('not allowed')],
    [
      'openCorvane that throws',
      () => openCorvane('x'),
      () => {
        throw new Error('bridge gone');
      },
    ],
    ['setFullscreen refused', () => setFullscreen(true), () => Promise.reject('no window')],
  ])('%s is ignored', async (_name, run, failure) => {
    invoke.mockImplementation(failure);
    await expect(run()).resolves.toBeUndefined();
  });

  it('keeps nothing in the page storage and opens no tab', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    invoke.mockResolvedValue(null);
    await setSecret(SECRET);
    await openCorvane('pricing');
    expect(localStorage.length).toBe(0);
    expect(open).not.toHaveBeenCalled();
  });
});

describe('in an ordinary browser', () => {
  it('is detected by the missing bridge', () => {
    expect(inShell()).toBe(false);
  });

  it('stores, reads and clears the credential under its own key', async () => {
    await expect(getSecret()).resolves.toBeNull();
    await setSecret('acct:' + SECRET);
    expect(localStorage.getItem(SECRET_KEY)).toBe('acct:' + SECRET);
    await expect(getSecret()).resolves.toBe('acct:' + SECRET);
    await setSecret(SECRET);
    await expect(getSecret()).resolves.toBe(SECRET);
    await clearSecret();
    await clearSecret();
    await expect(getSecret()).resolves.toBeNull();
  });

  it.each(['x'.repeat(39), 'x'.repeat(65), 'x'.repeat(39) + '.', 'acct:' + 'x'.repeat(20), ''])(
    'refuses %j as the shell would, keeping what was stored',
    async (value) => {
      await setSecret(SECRET);
      await expect(setSecret(value)).rejects.toBe('invalid secret');
      await expect(getSecret()).resolves.toBe(SECRET);
    },
  );

  it('reads a failing storage as no credential', async () => {
    localStorage.setItem(SECRET_KEY, SECRET);
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    await expect(getSecret()).resolves.toBeNull();
  });

  it('passes a failure to store the credential on as text', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota exceeded', 'QuotaExceededError');
    });
    await expect(setSecret(SECRET)).rejects.toBe('quota exceeded');
  });

  it('makes an installation id once and keeps it', async () => {
    const first = await installId();
    expect(first).toMatch(ID_FORM);
    expect(localStorage.getItem(INSTALL_ID_KEY)).toBe(first);
    await expect(installId()).resolves.toBe(first);
  });

  it.each([
    ['an id with a line end', 'abcdefghijklmnop\n', 'abcdefghijklmnop'],
    ['an id of 64 characters', 'z'.repeat(64), 'z'.repeat(64)],
    ['an id of 10 characters', 'abcdefghij', undefined],
    ['an id of 65 characters', 'z'.repeat(65), undefined],
    ['white space only', ' '.repeat(20), undefined],
  ])('reads a stored value of %s', async (_name, stored, kept) => {
    localStorage.setItem(INSTALL_ID_KEY, stored);
    const id = await installId();
    if (kept === undefined) {
      expect(id).toMatch(ID_FORM);
      expect(localStorage.getItem(INSTALL_ID_KEY)).toBe(id);
    } else {
      expect(id).toBe(kept);
    }
  });

  it('still answers a fresh id when it cannot be stored', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota exceeded', 'QuotaExceededError');
    });
    await expect(installId()).resolves.toMatch(ID_FORM);
  });

  it.each([
    ['pricing', `${SITE_ROOT}/pricing`],
    ['/pricing', `${SITE_ROOT}/pricing`],
    ['/forgot', `${SITE_ROOT}/forgot`],
  ])('opens %j in a new tab without an opener', async (path, url) => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openCorvane(path);
    expect(open).toHaveBeenCalledWith(url, '_blank', 'noopener');
  });

  it('ignores a tab that cannot be opened', async () => {
    vi.spyOn(window, 'open').mockImplementation(() => {
      throw new Error('blocked');
    });
    await expect(openCorvane('signup')).resolves.toBeUndefined();
  });

  it('treats full screen as nothing to do', async () => {
    await expect(setFullscreen(true)).resolves.toBeUndefined();
  });
});

describe('freshInstallId', () => {
  it('is 24 random bytes as unpadded Base64url', () => {
    const ids = Array.from({ length: 200 }, freshInstallId);
    for (const id of ids) {
      expect(id).toMatch(ID_FORM);
      const bytes = atob(id.replace(/-/g, '+').replace(/_/g, '/'));
      expect(bytes).toHaveLength(24);
    }
    expect(new Set(ids).size).toBe(ids.length);
  });

  it('uses every character of the alphabet', () => {
    const seen = new Set(Array.from({ length: 400 }, freshInstallId).join(''));
    expect(seen.has('-') && seen.has('_')).toBe(true);
    expect(seen.size).toBe(64);
  });
});
