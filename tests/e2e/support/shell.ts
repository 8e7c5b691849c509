// The real shell as a user meets it, for end-to-end files: its own home folder, a private D-Bus
// session with an unlocked, empty keyring (the Secret Service the shell stores the credential in),
// a window manager so that maximize and full screen are real, and keyboard input through the
// X server. What the page shows is read, never changed, over a DevTools port that a wrapper of
// the system's Chromium opens next to the shell's own pipe.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { artifact, ROOT } from './browser.ts';

export const SHELL = join(ROOT, 'shell', 'build', 'corvane-board');
export const TITLE = 'Corvane Board';
export const APP_ID = 'com.corvane.board';

export interface WindowState {
  id: string;
  fullscreen: boolean;
  maximized: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
}

function run(command: string, args: string[], env?: NodeJS.ProcessEnv) {
  return spawnSync(command, args, { encoding: 'utf8', env: env ?? process.env, timeout: 15_000 });
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Polls `read` every 300 ms until it gives something truthy; `what` names it in the failure. */
export async function until<T>(
  what: string,
  read: () => Promise<T> | T,
  ms = 30_000,
): Promise<NonNullable<T>> {
  const end = Date.now() + ms;
  let last: unknown;
  for (;;) {
    try {
      const value = await read();
      if (value) return value as NonNullable<T>;
      last = value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await sleep(300);
  }
}

/** The size of the X screen, as the root window reports it. */
export function screenSize(): { width: number; height: number } {
  const out = run('xwininfo', ['-root']).stdout;
  return {
    width: Number(/Width: (\d+)/.exec(out)?.[1] ?? 0),
    height: Number(/Height: (\d+)/.exec(out)?.[1] ?? 0),
  };
}

/** The screen's credential as the shell stored it in the Secret Service of `env`; null when none. */
export function storedScreenSecret(env: NodeJS.ProcessEnv = process.env): string | null {
  const out = run('secret-tool', ['lookup', 'service', 'Corvane Meet Room', 'user', 'screen'], env);
  return out.status === 0 ? out.stdout : null;
}

/** True when a window manager runs on this display (its check window exists). */
export function windowManagerRunning(): boolean {
  const id = /window id # (0x[0-9a-f]+)/i.exec(
    run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).stdout,
  )?.[1];
  return !!id && run('xprop', ['-id', id, '_NET_WM_NAME']).status === 0;
}

/** Every process whose command line names `marker` (a test's own temporary folder). */
export function processesNaming(marker: string): number[] {
  const pids: number[] = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').includes(marker)) pids.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}

/**
 * The wrapper of the system's Chromium that opens a DevTools port on loopback for reading.
 * `flags` go to the engine as well (a benchmark's fake camera and microphone, say).
 */
export function writeReadableChromium(bin: string, flags: string[] = []): void {
  mkdirSync(bin, { recursive: true });
  const extra = flags.map((f) => ` '${f.replaceAll("'", `'\\''`)}'`).join('');
  writeFileSync(
    join(bin, 'chromium'),
    `#!/bin/sh\nexec /usr/bin/chromium --remote-debugging-address=127.0.0.1 --remote-debugging-port=0${extra} "$@"\n`,
  );
  chmodSync(join(bin, 'chromium'), 0o755);
}

/**
 * A running shell's window as a user meets it: its X window, keyboard input through the X
 * server, and the page read (never changed) over the DevTools port of the engine whose
 * profile is `profile` (started through `writeReadableChromium`'s wrapper). A plain engine's
 * app window showing the interface from `origin` is met the same way, given a DevTools port.
 */
export class ShellWindow {
  constructor(
    protected readonly profile: string,
    private readonly origin = 'http://corvane.localhost/',
  ) {}

  /** The shell's window and its state as the window manager keeps it; null before it shows. */
  window(): WindowState | null {
    const id = run('xdotool', ['search', '--name', `^${TITLE}$`])
      .stdout.trim()
      .split('\n')[0];
    if (!id) return null;
    const state = run('xprop', ['-id', id, '_NET_WM_STATE']).stdout;
    const info = run('xwininfo', ['-id', id]).stdout;
    const num = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1]);
    return {
      id,
      fullscreen: state.includes('_NET_WM_STATE_FULLSCREEN'),
      maximized:
        state.includes('_NET_WM_STATE_MAXIMIZED_VERT') &&
        state.includes('_NET_WM_STATE_MAXIMIZED_HORZ'),
      x: num('Absolute upper-left X'),
      y: num('Absolute upper-left Y'),
      width: num('Width'),
      height: num('Height'),
    };
  }

  /** The DevTools address of the window's page, from the engine's port file. */
  async pageAddress(): Promise<string> {
    const port = readFileSync(join(this.profile, 'DevToolsActivePort'), 'utf8').split('\n')[0];
    const targets = (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()) as {
      type: string;
      url: string;
      webSocketDebuggerUrl: string;
    }[];
    const page = targets.find((t) => t.type === 'page' && t.url.startsWith(this.origin));
    if (!page) throw new Error(`no page from ${this.origin} in the window`);
    return page.webSocketDebuggerUrl;
  }

  /** Waits for the page to show every one of `texts`; `what` names it in the failure. */
  shows(what: string, texts: string[], ms = 30_000): Promise<string> {
    return until(
      what,
      async () => {
        const text = await this.text();
        return texts.every((t) => text.includes(t)) ? text : null;
      },
      ms,
    );
  }

  /** Evaluates a read-only expression in the shell's page and returns its value. */
  async read<T>(expression: string): Promise<T> {
    const socket = new WebSocket(await this.pageAddress());
    try {
      return await new Promise<T>((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('no answer from the page')), 5000);
        socket.onerror = () => reject(new Error('cannot reach the page'));
        socket.onopen = () =>
          socket.send(
            JSON.stringify({
              id: 1,
              method: 'Runtime.evaluate',
              params: { expression, returnByValue: true },
            }),
          );
        socket.onmessage = (event) => {
          const msg = JSON.parse(String(event.data)) as {
            id?: number;
            result?: { result?: { value?: T }; exceptionDetails?: { text?: string } };
            error?: { message?: string };
          };
          if (msg.id !== 1) return;
          clearTimeout(timer);
          if (msg.error || msg.result?.exceptionDetails)
            reject(new Error(msg.error?.message ?? msg.result?.exceptionDetails?.text));
          else resolve(msg.result?.result?.value as T);
        };
      });
    } finally {
      socket.close();
    }
  }

  /** The page's visible text. */
  text(): Promise<string> {
    return this.read<string>('document.body.innerText');
  }

  /** The text of the page's alert, if it shows one. */
  alert(): Promise<string | null> {
    return this.read<string | null>(
      `document.querySelector('[role="alert"]')?.textContent ?? null`,
    );
  }

  /** What keyboard focus is on: the control's accessible text, "" for the page itself. */
  focused(): Promise<string> {
    return this.read<string>(`(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return '';
      return (e.getAttribute('aria-label') || e.textContent || e.getAttribute('name') || '').trim();
    })()`);
  }

  /** Gives the shell's window the keyboard, as a click on it would. */
  activate(): void {
    const win = this.window();
    if (!win) throw new Error('the shell has no window');
    run('xdotool', ['windowactivate', '--sync', win.id]);
  }

  /** Presses keys (xdotool names, e.g. "Tab", "Return") on the X server's keyboard. */
  keys(...names: string[]): void {
    this.activate();
    run('xdotool', ['key', '--clearmodifiers', '--delay', '120', ...names]);
  }

  /** Types text on the X server's keyboard into whatever has focus in the shell. */
  type(text: string): void {
    this.activate();
    run('xdotool', ['type', '--clearmodifiers', '--delay', '40', text]);
  }

  /** Moves keyboard focus with Tab until it rests on the control named `name`. */
  async tabTo(name: string): Promise<void> {
    for (let i = 0; i < 15; i += 1) {
      if ((await this.focused()) === name) return;
      this.keys('Tab');
      await sleep(150);
    }
    throw new Error(`Tab never reached "${name}" (focus on "${await this.focused()}")`);
  }

  /** The whole X screen as a picture under the artifacts folder. */
  screenshot(name: string): string {
    const path = artifact(name);
    run('import', ['-window', 'root', path]);
    return path;
  }
}

export class ShellSession extends ShellWindow {
  readonly home: string;
  readonly dataHome: string;
  private child: ChildProcess | undefined;
  private openbox: ChildProcess | undefined;
  private output = '';
  /** Extra engine flags for the next `start()`; none by default. */
  engineFlags: string[] = [];

  /** `dir` is a fresh temporary folder that this session may fill (its home goes in it). */
  constructor(private readonly dir: string) {
    const home = join(dir, 'home');
    const dataHome = join(home, '.local', 'share');
    super(join(dataHome, APP_ID, 'engine'));
    this.home = home;
    this.dataHome = dataHome;
  }

  private readonly keep = (chunk: Buffer) => {
    this.output = (this.output + chunk.toString()).slice(-20_000);
  };

  /** Starts openbox unless a window manager runs already; a start that fails is tried again. */
  private async startWindowManager(): Promise<void> {
    for (let attempt = 0; attempt < 3; attempt += 1) {
      if (windowManagerRunning()) return;
      const wm = spawn('openbox', ['--sm-disable'], { stdio: ['ignore', 'ignore', 'pipe'] });
      wm.stderr?.on('data', this.keep);
      this.openbox = wm;
      const up = await until('the window manager', windowManagerRunning, 10_000).catch(() => false);
      if (up) return;
      wm.kill('SIGKILL');
    }
    throw new Error(`no window manager could be started:\n${this.log}`);
  }

  /** Starts the window manager (unless one runs) and the shell in its private session. */
  async start(): Promise<void> {
    mkdirSync(this.dataHome, { recursive: true });
    await this.startWindowManager();
    // Chromium as the shell finds it on the path, with a DevTools port on loopback added so
    // the test can read the page; the shell still drives it over its own pipe.
    const bin = join(this.dir, 'bin');
    writeReadableChromium(bin, this.engineFlags);
    const script = join(this.dir, 'session.sh');
    writeFileSync(
      script,
      [
        'set -e',
        `printf '%s' "$DBUS_SESSION_BUS_ADDRESS" > "${join(this.dir, 'bus')}"`,
        // A new, empty login keyring, unlocked with an empty password.
        'printf "\\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null',
        `exec "${SHELL}"`,
      ].join('\n'),
    );
    this.child = spawn('dbus-run-session', ['--', 'bash', script], {
      env: {
        ...process.env,
        HOME: this.home,
        XDG_DATA_HOME: this.dataHome,
        XDG_CONFIG_HOME: join(this.home, '.config'),
        XDG_CACHE_HOME: join(this.home, '.cache'),
        PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}`,
        LANG: 'en_US.UTF-8',
        LANGUAGE: 'en_US',
      },
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child.stdout?.on('data', this.keep);
    this.child.stderr?.on('data', this.keep);
    await until('the shell window', () => this.window(), 60_000);
  }

  /** What the shell and its session printed (the last part), for failure messages. */
  get log(): string {
    return this.output
      .split('\n')
      .filter((l) => !l.startsWith('dbus-daemon['))
      .join('\n');
  }

  /** Ends the shell, its session bus and keyring, the engine and the window manager. */
  async stop(): Promise<void> {
    // The rest of the folder is not ours to sweep (a stack may keep its data there).
    await stopProcessGroup(this.child, this.home);
    this.openbox?.kill('SIGTERM');
    rmSync(join(this.dir, 'bin'), { recursive: true, force: true });
  }

  private busEnv(): NodeJS.ProcessEnv {
    const bus = readFileSync(join(this.dir, 'bus'), 'utf8');
    return { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus };
  }

  /** The stored credential, read from the Secret Service the shell uses; null when none. */
  storedSecret(): string | null {
    return storedScreenSecret(this.busEnv());
  }

  /** The installation id file in the shell's data folder. */
  get installIdFile(): string {
    return join(this.dataHome, APP_ID, 'install.id');
  }
}

/** True when this machine can run the shell's end-to-end files. */
export const shellAvailable = (): boolean => existsSync(SHELL) && !!process.env.DISPLAY;

/**
 * Ends a child started in a process group of its own: asked first, and given 5 s; then whatever
 * still names `folder` in its command line (an engine and its helpers) and the group are made to.
 */
export async function stopProcessGroup(
  child: ChildProcess | undefined,
  folder: string,
): Promise<void> {
  const kill = (pid: number, signal: NodeJS.Signals) => {
    try {
      process.kill(pid, signal);
    } catch {
      // already gone
    }
  };
  if (child?.pid && child.exitCode === null) {
    kill(-child.pid, 'SIGTERM');
    await Promise.race([new Promise((r) => child.once('exit', r)), sleep(5000)]);
  }
  for (const pid of processesNaming(folder)) kill(pid, 'SIGKILL');
  if (child?.pid) kill(-child.pid, 'SIGKILL');
}

/** Starts a meeting from the room's home screen by keyboard; its code, once the service has it. */
export async function startMeetingByKeys(
  win: ShellWindow,
  meetings: () => readonly { code: string }[],
  startLabel: string,
): Promise<string> {
  const before = new Set(meetings().map((m) => m.code));
  await win.tabTo(startLabel);
  win.keys('Return');
  return until('a new meeting', () => meetings().find((m) => !before.has(m.code))?.code);
}
