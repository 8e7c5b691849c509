import { execFileSync } from 'node:child_process';
// The app flow inside the real shell under Xvfb, with the real engine and the real local stack:
// a fresh installation is set up as a meeting-room screen with a minted code (credential in the
// Secret Service, window in full screen), its company disconnects it (back to the welcome screen
// with the reason, credential gone, window out of full screen), and a person signs in on the same
// installation (account credential stored, normal window). Input is the X server's keyboard.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEFAULT_PORTS, startTestStack, type TestStack } from '../../services/src/testing/index.ts';
import { screenSize, shellAvailable, ShellSession, until } from './support/shell.ts';

const T = {
  welcomeTitle: 'Video calls with a shared whiteboard',
  setupScreen: 'Set up a meeting-room screen',
  signInCta: 'Sign in with Corvane',
  enrolTitle: 'Connect this screen',
  signInTitle: 'Sign in',
  startNow: 'Start a meeting now',
  belongsTo: 'This screen belongs to',
  signedInAs: 'Signed in as',
  revoked: 'This screen was disconnected in Corvane.',
};

const MAYA = { email: 'maya@corvane.test', password: 'corvane-demo' };

let dir: string;
let stack: TestStack | undefined;
let shell: ShellSession;

function running(): TestStack {
  if (!stack) throw new Error('the stack is not running');
  return stack;
}

const shows = (what: string, texts: string[], ms?: number) => shell.shows(what, texts, ms);

describe.skipIf(!shellAvailable())('the app inside the shell', () => {
  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), 'corvane-app-shell-'));
    stack = await startTestStack({ ports: DEFAULT_PORTS, dataDir: join(dir, 'stack') });
    shell = new ShellSession(dir);
    await shell.start();
  });

  afterAll(async () => {
    await shell?.stop();
    await stack?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('sets up a fresh installation as a room screen: home screen in full screen, secret stored', async () => {
    await shows('the welcome screen', [T.welcomeTitle, T.setupScreen]);
    expect(shell.storedSecret()).toBeNull();
    // Before any credential the window is as the shell made it.
    expect(shell.window()).toMatchObject({ fullscreen: false, maximized: true });
    shell.screenshot('app-shell-welcome.png');

    await shell.tabTo(T.setupScreen);
    shell.keys('Return');
    await shows('the enrol screen', [T.enrolTitle]);
    // The code box has focus; the typed code is tidied as it goes.
    const minted = running().admin.mintCode();
    shell.type(minted.code.toLowerCase().replace('-', ''));
    await until(
      'the code in the box',
      async () =>
        (await shell.read<string>(`document.querySelector('input[name="code"]')?.value`)) ===
        minted.code,
    );
    shell.screenshot('app-shell-enrol.png');
    shell.keys('Return');

    await shows('the room home screen', [minted.room, T.startNow, T.belongsTo]);
    const { width, height } = screenSize();
    const win = await until('full screen', () => {
      const w = shell.window();
      return w?.fullscreen ? w : null;
    });
    expect(win).toMatchObject({ x: 0, y: 0, width, height });
    shell.screenshot('app-shell-room-home.png');

    const secret = shell.storedSecret();
    expect(secret).toMatch(/^[A-Za-z0-9_-]{40,64}$/);
    // The stored secret is the enrolled screen's own: the service knows it as this room.
    const me = await running().api.me(secret!);
    expect(me.room.name).toBe(minted.room);
    expect(readFileSync(shell.installIdFile, 'utf8')).toMatch(/^[A-Za-z0-9_-]{32}$/);
  });

  it('returns to the welcome screen with the reason when the screen is disconnected', async () => {
    // The screen enrolled last is the shell's.
    const screen = running()
      .admin.screens()
      .filter((s) => !s.disconnected)
      .sort((a, b) => a.enrolledAt.localeCompare(b.enrolledAt))
      .at(-1);
    expect(screen?.platform).toBe('linux');
    await running().admin.disconnectScreen(screen!.id);

    // The next 30-second tick's heartbeat is refused.
    const alert = await until('the disconnected note', () => shell.alert(), 40_000);
    expect(alert).toBe(T.revoked);
    await shows('the welcome screen', [T.welcomeTitle, T.setupScreen], 5_000);
    expect(shell.storedSecret()).toBeNull();
    // Out of full screen, back to the maximized window it came from.
    const win = await until('a window out of full screen', () => {
      const w = shell.window();
      return w && !w.fullscreen ? w : null;
    });
    expect(win.maximized).toBe(true);
    shell.screenshot('app-shell-disconnected.png');
  });

  it('signs a person in: their home screen in a normal window, account credential stored', async () => {
    await shell.tabTo(T.signInCta);
    shell.keys('Return');
    await shows('the sign-in screen', [T.signInTitle]);
    // The e-mail field has focus.
    shell.type(MAYA.email);
    shell.keys('Tab');
    shell.type(MAYA.password);
    shell.screenshot('app-shell-sign-in.png');
    shell.keys('Return');

    await shows('the person home screen', [T.signedInAs, MAYA.email, T.startNow]);
    const secret = await until('the account credential in the store', () => shell.storedSecret());
    expect(secret.startsWith('acct:')).toBe(true);
    const me = await running().api.personalMe(secret);
    expect(me.user.email).toBe(MAYA.email);
    // A person's PC keeps its normal window, and stays that way.
    await new Promise((r) => setTimeout(r, 1500));
    expect(shell.window()).toMatchObject({ fullscreen: false, maximized: true });
    const shot = shell.screenshot('app-shell-person-home.png');
    // The engine keeps no passwords of its own, so no "save password?" bubble
    // covers the top right of the home screen: that corner is the app's dark ground.
    const pixel = execFileSync(
      'convert',
      [
        shot,
        '-format',
        `%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]`,
        '-crop',
        `1x1+${screenSize().width - 20}+150`,
        'info:',
      ],
      { encoding: 'utf8' },
    );
    expect(Math.max(...pixel.split(',').map(Number))).toBeLessThan(80);
  });
});
