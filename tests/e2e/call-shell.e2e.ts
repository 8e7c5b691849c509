// A call inside the real shell under Xvfb: the enrolled screen's credential sits in a private
// Secret Service, the shell starts on the home screen, a key press starts a meeting, a Node
// participant meets the shell's participant in the conference room, and the meeting ended on
// the service sends the shell back home, from where it can start the next one.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startStack, type RunningStack } from '../../services/src/stack/stack.ts';
import { enrolScreen, joinMeeting, VideoParticipant } from './support/call.ts';
import { artifact, ROOT } from './support/browser.ts';
import { processesNaming } from './support/shell.ts';

const SHELL = join(ROOT, 'shell', 'build', 'corvane-board');
const shellBuilt = existsSync(SHELL);

let stack: RunningStack;
let dir: string;
let shell: ChildProcess | undefined;

/** Runs the shell in its own D-Bus session with an unlocked keyring holding `secret`. */
function startShell(secret: string): ChildProcess {
  const home = join(dir, 'home');
  mkdirSync(home, { recursive: true });
  const script = join(dir, 'shell.sh');
  writeFileSync(
    script,
    [
      'set -e',
      'eval "$(printf "\\n" | gnome-keyring-daemon --unlock --components=secrets)"',
      'printf "%s" "$CORVANE_TEST_SECRET" | secret-tool store --label="Corvane Board" service "Corvane Meet Room" user screen',
      'unset CORVANE_TEST_SECRET',
      `exec "${SHELL}"`,
    ].join('\n'),
  );
  return spawn('dbus-run-session', ['--', 'bash', script], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      CORVANE_TEST_SECRET: secret,
    },
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
}

function xdotool(...args: string[]): string {
  const out = spawnSync('xdotool', args, { encoding: 'utf8' });
  return out.stdout.trim();
}

/** The colour of one pixel of the screen, as ImageMagick writes it (e.g. "#FFFFFF"). */
function pixel(x: number, y: number): string {
  const out = spawnSync(
    'import',
    ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'],
    { encoding: 'utf8' },
  );
  return /#[0-9A-F]{6}/i.exec(out.stdout)?.[0]?.toUpperCase() ?? '';
}

function screenshot(name: string) {
  spawnSync('import', ['-window', 'root', artifact(name)]);
}

async function until<T>(what: string, read: () => Promise<T> | T, ms = 60_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 500));
  }
}

/** Identities in the meeting's conference room (named by the meeting's code). */
async function participantsIn(code: string): Promise<string[]> {
  try {
    return (await stack.livekit.api.listParticipants(code)).map((p) => p.identity);
  } catch {
    return [];
  }
}

/** The shell window's id and where it sits on the screen. */
function shellWindow(): { id: string; x: number; y: number } | null {
  const id = xdotool('search', '--name', '^Corvane Board$').split('\n')[0];
  if (!id) return null;
  const geo = xdotool('getwindowgeometry', '--shell', id);
  const x = Number(/X=(\d+)/.exec(geo)?.[1] ?? 0);
  const y = Number(/Y=(\d+)/.exec(geo)?.[1] ?? 0);
  return { id, x, y };
}

/**
 * The engine asks once whether the shell's page may reach services on this machine (the local
 * stack listens on 127.0.0.1). Nobody sits at this screen, so the test answers for them: it
 * clicks "Allow" until the question goes (the engine ignores clicks that come too soon after it
 * shows a question). True once it was asked and answered.
 */
function answerLocalNetwork(state: { asked: boolean }): boolean {
  const win = shellWindow();
  if (!win) return false;
  if (pixel(win.x + 300, win.y + 55) !== '#FFFFFF') return state.asked;
  state.asked = true;
  xdotool('mousemove', String(win.x + 303), String(win.y + 160), 'click', '1');
  return false;
}

/** Presses Tab and Enter on the home screen (its first control starts a meeting) until one starts. */
async function startMeeting(): Promise<string> {
  for (let attempt = 0; attempt < 6; attempt += 1) {
    const before = new Set(stack.admin.meetings().map((m) => m.code));
    const win = shellWindow();
    if (win) {
      xdotool('windowfocus', '--sync', win.id);
      xdotool('key', '--window', win.id, '--delay', '150', 'Tab', 'Return');
    }
    const code = await until(
      'a new meeting',
      () => stack.admin.meetings().find((m) => !before.has(m.code))?.code,
      10_000,
    ).catch(() => undefined);
    if (code) return code;
  }
  throw new Error('no meeting started from the shell');
}

describe.skipIf(!shellBuilt || !process.env.DISPLAY)('call in the shell', () => {
  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), 'corvane-call-shell-'));
    stack = await startStack({ dataDir: join(dir, 'stack') });
  });

  afterAll(async () => {
    if (shell?.pid) {
      try {
        process.kill(-shell.pid, 'SIGTERM');
      } catch {
        // already gone
      }
    }
    await new Promise((r) => setTimeout(r, 1500));
    // Whatever the shell started with this test's home folder must go too.
    for (const pid of dir ? processesNaming(dir) : []) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    await stack?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('starts a call from the home screen, meets another participant, and goes home when it ends', async () => {
    const secret = await enrolScreen(stack.apiBase, () => stack.admin.mintCode());
    shell = startShell(secret);
    await until('the shell window', () => shellWindow(), 60_000);
    const question = { asked: false };
    await until('the local-network question', () => answerLocalNetwork(question), 20_000).catch(
      () => false,
    );
    await new Promise((r) => setTimeout(r, 3000));
    screenshot('call-shell-home.png');

    const code = await startMeeting();
    const shellIdentity = await until(
      'the shell in the conference room',
      async () => (await participantsIn(code))[0],
    );

    const otherSecret = await enrolScreen(stack.apiBase, () => stack.admin.mintCode());
    const other = await new VideoParticipant().connect(
      await joinMeeting(stack.apiBase, otherSecret, code),
    );
    try {
      await other.publish('camera');
      await until('the shell seen by the other participant', () =>
        [...other.room.remoteParticipants.values()].some((p) => p.identity === shellIdentity),
      );
      expect(await participantsIn(code)).toHaveLength(2);
      await new Promise((r) => setTimeout(r, 3000));
      screenshot('call-shell-call.png');
    } finally {
      await other.leave();
    }

    await stack.admin.endMeeting(code);
    await until(
      'the conference room to empty',
      async () => (await participantsIn(code)).length === 0,
    );
    await new Promise((r) => setTimeout(r, 2000));
    screenshot('call-shell-ended.png');

    // Back home: the same key presses start the next meeting.
    const next = await startMeeting();
    expect(next).not.toBe(code);
    await stack.admin.endMeeting(next);
  });
});
