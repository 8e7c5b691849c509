// Benchmark of the whole wall's memory in a call: the shell (its own process and every engine
// process under it) against a bare engine, a plain `chromium --app` of the same interface, each
// in the same kind of call with one other participant publishing a camera and a microphone.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx tsx tests/bench/call-memory.ts [rounds=3] [settle-seconds=10]
//
// Memory is the proportional set size (Pss in /proc/<pid>/smaps_rollup) summed over the process
// tree, read once the wall shows the other participant's video and a settle time has passed, as
// the idle figure of shell/bench/startup.mjs is. The two sides take turns, shell first, for the
// given number of rounds, after one warm-up round that is reported apart: both profiles are fresh
// then, and each side is set up as a meeting-room screen through its window with a minted code.
//
// The bare engine is started by hand, not by a test tool: `chromium --app=<served interface>`
// through the same wrapper the shell's engine is started through here (a DevTools port on loopback
// for reading the page, a fake camera and microphone), with the flags of the idle benchmark's
// bare engine. The interface keeps its credential in local storage when no shell holds it, so
// the same keys enrol both. Both are driven by the X server's keyboard and read, never changed,
// over DevTools. The bare window gets the shell window's size and full-screen state.
//
// It starts the local stack on its default ports (the built interface talks to those), so no
// other stack may run at the same time. It never fails on a number: it prints what it measured
// and writes it to call-memory.json under the artifacts folder. It fails only when something
// could not be set up.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { DEFAULT_PORTS, startStack, type RunningStack } from '../../services/src/stack/stack.ts';
import { artifact, serveInterface, type Site } from '../e2e/support/browser.ts';
import { enrolScreen, joinMeeting, VideoParticipant } from '../e2e/support/call.ts';
import {
  descendants,
  engineProcessType,
  processes,
  treeMemory,
  type TreeMemory,
} from '../e2e/support/procs.ts';
import {
  screenSize,
  SHELL,
  ShellSession,
  ShellWindow,
  startMeetingByKeys,
  stopProcessGroup,
  until,
  windowManagerRunning,
  writeReadableChromium,
  type WindowState,
} from '../e2e/support/shell.ts';
import { loadAverage, sleep } from './figures.ts';
import BARE from '../../shell/bench/bare-engine.json' with { type: 'json' };
import { runScript } from '../e2e/support/script.ts';

const ROUNDS = Math.max(1, Math.floor(Number(process.argv[2] ?? 3)));
const SETTLE_SECONDS = Math.max(0, Number(process.argv[3] ?? 10));

const T = {
  setupScreen: 'Set up a meeting-room screen',
  enrolTitle: 'Connect this screen',
  startNow: 'Start a meeting now',
};

// A room screen has a camera and a microphone: both walls publish the engine's fake ones.
const MEDIA_FLAGS = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'];

// The bare engine's flags, as the idle benchmark (shell/bench/startup.mjs) starts it.
const BARE_FLAGS = [...BARE.flags, ...(process.getuid?.() === 0 ? BARE.asRoot : [])];

// The same language for both, so that both show the same words.
const LANGUAGE_ENV = { LANG: 'en_US.UTF-8', LANGUAGE: 'en_US' };

interface Measure {
  /** PSS of the whole tree, kB. */
  totalKb: number;
  /** PSS of the tree's root alone: the shell process, or the bare engine's browser process. */
  rootKb: number;
  byKind: TreeMemory['byKind'];
  window: WindowState | null;
  /** The interface's script files, to tell whether both sides show the same build. */
  scripts: string[];
  load: string;
}

interface Round {
  shell: Measure;
  bare: Measure;
}

let cleanup: (() => Promise<void>) | undefined;
/** Ends the wall of the side being measured, if one runs. */
let stopWall: (() => Promise<void>) | undefined;

/**
 * Puts the interface in `win` into a call with one other participant, waits until it shows the
 * other's video and `SETTLE_SECONDS` more, and then measures. A screen that has no credential yet
 * is enrolled through its window first, as an administrator would.
 */
async function inCall(
  win: ShellWindow,
  stack: RunningStack,
  measure: () => TreeMemory,
): Promise<Measure> {
  const first = await until(
    'the welcome or the home screen',
    async () => {
      const text = await win.text();
      return text.includes(T.startNow) ? 'home' : text.includes(T.setupScreen) ? 'welcome' : null;
    },
    60_000,
  );
  if (first === 'welcome') {
    await win.tabTo(T.setupScreen);
    win.keys('Return');
    await win.shows('the enrol screen', [T.enrolTitle]);
    const minted = stack.admin.mintCode();
    win.type(minted.code);
    win.keys('Return');
    await win.shows('the room home screen', [minted.room, T.startNow], 60_000);
  }

  const code = await startMeetingByKeys(win, () => stack.admin.meetings(), T.startNow);
  const other = new VideoParticipant();
  try {
    await until(
      'the wall in the call',
      () => win.read<boolean>(`!!document.querySelector('.call[data-state="connected"]')`),
      60_000,
    );
    const secret = await enrolScreen(stack.apiBase, () => stack.admin.mintCode());
    await other.connect(await joinMeeting(stack.apiBase, secret, code));
    await other.publish('camera');
    await other.talk();
    const tile = `.tile[data-identity=${JSON.stringify(other.identity)}] video`;
    await until(
      "the other participant's video on the wall",
      () =>
        win.read<boolean>(`(() => {
          const v = document.querySelector(${JSON.stringify(tile)});
          return !!v && v.videoWidth > 0 && v.readyState >= 2 && !v.paused;
        })()`),
      60_000,
    );
    await sleep(SETTLE_SECONDS * 1000);
    const memory = measure();
    return {
      ...memory,
      window: win.window(),
      scripts: await win.read<string[]>(
        `[...document.scripts].filter((s) => s.src).map((s) => new URL(s.src).pathname)`,
      ),
      load: loadAverage(),
    };
  } finally {
    await other.leave().catch(() => {});
    await stack.admin.endMeeting(code).catch(() => {});
  }
}

/** The shell process itself: started below this one, running the built executable. */
function shellPid(): number | undefined {
  const all = processes();
  for (const pid of descendants(all, process.pid)) if (all.get(pid)?.exe === SHELL) return pid;
  return undefined;
}

async function shellRound(dir: string, stack: RunningStack): Promise<Measure> {
  const session = new ShellSession(dir);
  session.engineFlags = MEDIA_FLAGS;
  stopWall = () => session.stop();
  try {
    await session.start();
    const pid = await until('the shell process', shellPid);
    return await inCall(session, stack, () =>
      treeMemory(pid, (p) => (p === pid ? 'shell' : engineProcessType(p))),
    );
  } catch (err) {
    throw new Error(`the shell: ${String(err)}\nits last output:\n${session.log.slice(-3000)}`, {
      cause: err,
    });
  } finally {
    stopWall = undefined;
    await session.stop();
  }
}

async function bareRound(
  dir: string,
  stack: RunningStack,
  site: Site,
  like: Pick<WindowState, 'width' | 'height' | 'fullscreen'>,
): Promise<Measure> {
  const home = join(dir, 'home');
  const profile = join(home, 'engine');
  const bin = join(dir, 'bin');
  mkdirSync(profile, { recursive: true });
  // The port file of an earlier round would name an engine that is gone.
  rmSync(join(profile, 'DevToolsActivePort'), { force: true });
  writeReadableChromium(bin, MEDIA_FLAGS);
  const url = `${site.url}/`;
  const child: ChildProcess = spawn(
    join(bin, 'chromium'),
    [
      ...BARE_FLAGS,
      `--user-data-dir=${profile}`,
      `--window-size=${like.width},${like.height}`,
      like.fullscreen ? '--start-fullscreen' : '--start-maximized',
      `--app=${url}`,
    ],
    {
      env: {
        ...process.env,
        ...LANGUAGE_ENV,
        HOME: home,
        XDG_CONFIG_HOME: join(home, '.config'),
        XDG_CACHE_HOME: join(home, '.cache'),
      },
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
    },
  );
  let output = '';
  const keep = (chunk: Buffer) => {
    output = (output + chunk.toString()).slice(-20_000);
  };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  const win = new ShellWindow(profile, url);
  const stop = () => stopProcessGroup(child, profile);
  stopWall = stop;
  try {
    const pid = child.pid;
    if (!pid) throw new Error('chromium could not be started');
    await until('the bare engine window', () => win.window(), 60_000);
    // The wrapper and the system's launcher script replace themselves with the engine, so the
    // process started here is the engine's browser process.
    return await inCall(win, stack, () => treeMemory(pid));
  } catch (err) {
    throw new Error(`the bare engine: ${String(err)}\nits last output:\n${output.slice(-3000)}`, {
      cause: err,
    });
  } finally {
    stopWall = undefined;
    await stop();
  }
}

const mb = (kb: number) => +(kb / 1024).toFixed(1);
const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2]! : (s[s.length / 2 - 1]! + s[s.length / 2]!) / 2;
};
const windowText = (w: WindowState | null) =>
  w
    ? `${w.width}x${w.height}${w.fullscreen ? ' full screen' : w.maximized ? ' maximized' : ''}`
    : 'none';

/** Median PSS in MB and the number of processes of each kind over `measures`. */
function kinds(measures: Measure[]) {
  const names = [...new Set(measures.flatMap((m) => Object.keys(m.byKind)))].sort();
  return Object.fromEntries(
    names.map((k) => [
      k,
      {
        medianMB: mb(median(measures.map((m) => m.byKind[k]?.pssKb ?? 0))),
        processes: measures.map((m) => m.byKind[k]?.processes ?? 0),
      },
    ]),
  );
}

/** Problems with the set-up that would make the measurement meaningless, or '' for none. */
function missing(): string {
  if (!process.env.DISPLAY)
    return 'no DISPLAY: run it under an X server, e.g. xvfb-run -a -s "-screen 0 1920x1080x24"';
  if (!existsSync(SHELL))
    return `no shell at ${SHELL}: build it with ./test native or cmake --build shell/build`;
  for (const tool of ['chromium', 'openbox', 'dbus-run-session', 'gnome-keyring-daemon', 'xdotool'])
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0)
      return `${tool} is not installed`;
  return '';
}

async function main() {
  const problem = missing();
  if (problem) throw new Error(problem);
  const loadStart = loadAverage();
  const dir = mkdtempSync(join(tmpdir(), 'corvane-call-memory-'));
  let site: Site | undefined;
  let stack: RunningStack | undefined;
  let wm: ChildProcess | undefined;
  let cleaned = false;
  cleanup = async () => {
    if (cleaned) return;
    cleaned = true;
    await stopWall?.().catch(() => {});
    wm?.kill('SIGTERM');
    await site?.close().catch(() => {});
    await stack?.stop().catch(() => {});
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const running = await startStack({ dataDir: join(dir, 'stack'), ports: DEFAULT_PORTS });
    stack = running;
    const served = await serveInterface();
    site = served;
    // One window manager for both sides, so that full screen and maximize mean the same.
    if (!windowManagerRunning()) {
      wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
      await until('the window manager', windowManagerRunning, 10_000);
    }

    const shellDir = join(dir, 'shell');
    const bareDir = join(dir, 'bare');
    mkdirSync(shellDir);
    mkdirSync(bareDir);
    const round = async (n: number): Promise<Round> => {
      const shell = await shellRound(shellDir, running);
      const bare = await bareRound(
        bareDir,
        running,
        served,
        shell.window ?? { ...screenSize(), fullscreen: true },
      );
      const label = n === 0 ? 'warm-up' : `round ${n}`;
      console.log(
        `${label}: shell ${mb(shell.totalKb)} MB (shell process ${mb(shell.rootKb)} MB), ` +
          `bare ${mb(bare.totalKb)} MB, ratio ${(shell.totalKb / bare.totalKb).toFixed(3)}; ` +
          `load ${bare.load}`,
      );
      return { shell, bare };
    };
    const warmUp = await round(0);
    const rounds: Round[] = [];
    for (let n = 1; n <= ROUNDS; n += 1) rounds.push(await round(n));
    const loadEnd = loadAverage();

    const shells = rounds.map((r) => r.shell);
    const bares = rounds.map((r) => r.bare);
    const shellMedian = median(shells.map((m) => m.totalKb));
    const bareMedian = median(bares.map((m) => m.totalKb));
    const sameBuild = rounds.every(
      (r) => r.shell.scripts.join() === r.bare.scripts.join() && r.shell.scripts.length > 0,
    );
    const report = {
      rounds: ROUNDS,
      settleSeconds: SETTLE_SECONDS,
      call: 'the wall with its fake camera and microphone, and one other participant publishing a 640x360 camera at 15 fps and a microphone that talks in bursts',
      bare: 'chromium --app=<served interface>, started by hand (no test tool drives it), through the same wrapper and flags for DevTools reading and fake devices as the shell engine',
      loadAverage: { start: loadStart, end: loadEnd },
      shellMB: {
        median: mb(shellMedian),
        all: shells.map((m) => mb(m.totalKb)),
        shellProcessMedian: mb(median(shells.map((m) => m.rootKb))),
        shellProcessAll: shells.map((m) => mb(m.rootKb)),
        byKind: kinds(shells),
      },
      bareMB: {
        median: mb(bareMedian),
        all: bares.map((m) => mb(m.totalKb)),
        byKind: kinds(bares),
      },
      ratio: {
        ofMedians: +(shellMedian / bareMedian).toFixed(3),
        perRound: rounds.map((r) => +(r.shell.totalKb / r.bare.totalKb).toFixed(3)),
      },
      windows: {
        shell: shells.map((m) => windowText(m.window)),
        bare: bares.map((m) => windowText(m.window)),
      },
      sameInterfaceBuild: sameBuild,
      interfaceScripts: { shell: shells[0]?.scripts, bare: bares[0]?.scripts },
      warmUp: {
        shellMB: mb(warmUp.shell.totalKb),
        bareMB: mb(warmUp.bare.totalKb),
        ratio: +(warmUp.shell.totalKb / warmUp.bare.totalKb).toFixed(3),
      },
      measures: { warmUp, rounds },
    };
    const file = artifact('call-memory.json');
    writeFileSync(file, JSON.stringify(report, null, 2));

    const byKindText = (k: ReturnType<typeof kinds>) =>
      Object.entries(k)
        .map(([name, v]) => `${name} ${v.medianMB} MB (${v.processes.join('/')})`)
        .join(', ');
    console.log(
      [
        '',
        `whole wall PSS in a call, ${ROUNDS} rounds after a warm-up, measured ${SETTLE_SECONDS} s after the other participant's video showed; medians`,
        `  call: ${report.call}`,
        `shell (shell process and every engine process under it): ${report.shellMB.median} MB   (all: ${report.shellMB.all.join(', ')})`,
        `  shell process alone: ${report.shellMB.shellProcessMedian} MB   (all: ${report.shellMB.shellProcessAll.join(', ')})`,
        `  by process type, median MB (processes per round): ${byKindText(report.shellMB.byKind)}`,
        `bare engine: ${report.bareMB.median} MB   (all: ${report.bareMB.all.join(', ')})`,
        `  ${report.bare}`,
        `  by process type, median MB (processes per round): ${byKindText(report.bareMB.byKind)}`,
        `ratio shell/bare: ${report.ratio.ofMedians}   (per round: ${report.ratio.perRound.join(', ')})`,
        `windows: shell ${report.windows.shell.join(', ')}; bare ${report.windows.bare.join(', ')}`,
        sameBuild
          ? 'both show the same build of the interface'
          : `NOTE: the shell embeds another build of the interface than dist/ (shell: ${report.interfaceScripts.shell?.join(' ')}; bare: ${report.interfaceScripts.bare?.join(' ')}); rebuild the shell to compare like with like`,
        `load average: start ${loadStart}, end ${loadEnd}`,
        `figures: ${file}`,
      ].join('\n'),
    );
  } finally {
    await cleanup();
  }
}

await runScript(main, {
  cleanup: () => cleanup?.(),
  what: 'the walls, the participant and the stack',
});
