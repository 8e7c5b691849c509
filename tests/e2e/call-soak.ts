// Soak benchmark of the call wall inside the real shell: a wall screen in a call with four remote
// people publishing video and talking in turns, a fifth drawing a board stroke every second, and
// the wall's own fake camera and microphone (a steady tone) on, for half an hour by default.
// It shows whether anything grows with time: the page's JS heap, DOM nodes and event listeners
// (read over DevTools after a garbage collection), the shell process's RSS (VmRSS), and the CPU
// time of the engine's processes. Start figures are taken over the first two minutes after the
// call settled, end figures over the last two; every minute a sample goes to
// call-soak.csv under the artifacts folder, and the summary to call-soak.json.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx tsx tests/e2e/call-soak.ts [minutes]
//
// The board keeps the newest 120 strokes (older ones are wiped as they go), so the drawing
// itself stays the same size and what grows is the wall's own doing. It starts the local stack
// on its default ports (the built interface talks to those), so no other stack may run at the
// same time. It never fails on a number: it prints what it measured.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { strokesOf } from '@corvane/board/model';
import {
  DEFAULT_PORTS,
  joinAsScreen,
  openBoard,
  startTestStack,
  type BoardClient,
  type TestStack,
} from '../../services/src/testing/index.ts';
import { VideoParticipant, writeToneWav } from './support/call.ts';
import {
  SHELL,
  ShellSession,
  startMeetingByKeys,
  until,
  type ShellWindow,
} from './support/shell.ts';
import { artifact } from './support/browser.ts';
import { descendants, processes } from './support/procs.ts';
import { runScript } from './support/script.ts';

const MINUTES = Math.max(1, Number(process.argv[2] ?? 30));
/** Length of the start and end windows; halves of a run shorter than four minutes. */
const WINDOW_MINUTES = Math.min(2, MINUTES / 2);
const PEOPLE = 4;
const KEPT_STROKES = 120;

const T = {
  setupScreen: 'Set up a meeting-room screen',
  enrolTitle: 'Connect this screen',
  startNow: 'Start a meeting now',
};

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A DevTools session on the shell's page, kept open for the whole run. */
class PageSession {
  private next = 1;
  private readonly waiting = new Map<
    number,
    { resolve: (v: unknown) => void; reject: (e: Error) => void }
  >();
  readonly errors: string[] = [];
  errorCount = 0;

  private constructor(private readonly socket: WebSocket) {
    socket.onmessage = (event) => {
      const msg = JSON.parse(String(event.data)) as {
        id?: number;
        method?: string;
        params?: Record<string, unknown>;
        result?: unknown;
        error?: { message: string };
      };
      if (msg.id !== undefined) {
        const w = this.waiting.get(msg.id);
        this.waiting.delete(msg.id);
        if (msg.error) w?.reject(new Error(msg.error.message));
        else w?.resolve(msg.result);
      } else if (msg.method) this.event(msg.method, msg.params ?? {});
    };
    socket.onclose = () => {
      for (const w of this.waiting.values()) w.reject(new Error('the page went away'));
      this.waiting.clear();
    };
  }

  static async open(shell: ShellWindow): Promise<PageSession> {
    const socket = new WebSocket(await shell.pageAddress());
    await new Promise<void>((resolve, reject) => {
      socket.onopen = () => resolve();
      socket.onerror = () => reject(new Error('cannot reach the page'));
    });
    return new PageSession(socket);
  }

  private note(text: string) {
    this.errorCount += 1;
    if (this.errors.length < 20) this.errors.push(text.slice(0, 300));
  }

  private event(method: string, params: Record<string, unknown>) {
    if (method === 'Runtime.consoleAPICalled' && params.type === 'error') {
      const args = (params.args as { value?: unknown; description?: string }[]) ?? [];
      this.note(`console: ${args.map((a) => a.description ?? String(a.value)).join(' ')}`);
    } else if (method === 'Runtime.exceptionThrown') {
      const d = params.exceptionDetails as { text?: string; exception?: { description?: string } };
      this.note(`exception: ${d.exception?.description ?? d.text ?? ''}`);
    } else if (method === 'Log.entryAdded') {
      const e = params.entry as { level?: string; text?: string; url?: string };
      if (e.level === 'error') this.note(`log: ${e.text ?? ''} ${e.url ?? ''}`.trim());
    }
  }

  send<R>(method: string, params: object = {}, ms = 60_000): Promise<R> {
    const id = this.next++;
    this.socket.send(JSON.stringify({ id, method, params }));
    return new Promise<R>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(id);
        reject(new Error(`no answer to ${method}`));
      }, ms);
      this.waiting.set(id, {
        resolve: (v) => {
          clearTimeout(timer);
          resolve(v as R);
        },
        reject: (e) => {
          clearTimeout(timer);
          reject(e);
        },
      });
    });
  }

  async metrics(): Promise<Record<string, number>> {
    const { metrics } = await this.send<{ metrics: { name: string; value: number }[] }>(
      'Performance.getMetrics',
    );
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  }

  close() {
    this.socket.close();
  }
}

/** The shell process itself: started below this one, running the built executable. */
function shellPid(): number | undefined {
  const all = processes();
  for (const pid of descendants(all, process.pid)) if (all.get(pid)?.exe === SHELL) return pid;
  return undefined;
}

/** CPU seconds so far of the engine (every process the shell started) and of the shell. */
function cpuSeconds(shell: number): { engine: number; shell: number } {
  const all = processes();
  let engine = 0;
  for (const pid of descendants(all, shell)) engine += all.get(pid)?.cpu ?? 0;
  return { engine, shell: all.get(shell)?.cpu ?? 0 };
}

function rssKb(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? NaN);
}

const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

interface Sample {
  minute: number;
  at: string;
  jsHeapUsedMB: number;
  jsHeapTotalMB: number;
  domNodes: number;
  jsEventListeners: number;
  documents: number;
  shellRssMB: number;
  engineCpuPercent: number;
  shellCpuPercent: number;
  rendererMainThreadPercent: number;
  boardStrokes: number;
  strokesDrawn: number;
  load: string;
}

const mb = (bytes: number) => +(bytes / 1024 / 1024).toFixed(2);
const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};

let cleanup: (() => Promise<void>) | undefined;

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-call-soak-'));
  const tone = writeToneWav(join(dir, 'tone.wav'));
  const people: VideoParticipant[] = [];
  let stack: TestStack | undefined;
  let board: BoardClient | undefined;
  let page: PageSession | undefined;
  let strokeTimer: ReturnType<typeof setInterval> | undefined;
  const shell = new ShellSession(dir);
  // The wall's own camera and microphone, as a room's would be; the fake sound is the tone file
  // because the engine's own is too short a beep to count as speaking.
  shell.engineFlags = [
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    `--use-file-for-fake-audio-capture=${tone}`,
  ];
  let cleaned = false;
  cleanup = async () => {
    if (cleaned) return;
    cleaned = true;
    if (strokeTimer) clearInterval(strokeTimer);
    page?.close();
    board?.destroy();
    for (const p of people) await p.leave().catch(() => {});
    await shell.stop().catch(() => {});
    await stack?.stop().catch(() => {});
    rmSync(dir, { recursive: true, force: true });
  };

  try {
    stack = await startTestStack({ ports: DEFAULT_PORTS, dataDir: join(dir, 'stack') });
    const running = stack;
    await shell.start();
    const shows = (what: string, texts: string[]) => shell.shows(what, texts, 60_000);

    // Set up as a meeting-room screen through the window, as an administrator would.
    await shows('the welcome screen', [T.setupScreen]);
    await shell.tabTo(T.setupScreen);
    shell.keys('Return');
    await shows('the enrol screen', [T.enrolTitle]);
    const minted = running.admin.mintCode();
    shell.type(minted.code);
    shell.keys('Return');
    await shows('the room home screen', [minted.room, T.startNow]);

    const code = await startMeetingByKeys(shell, () => running.admin.meetings(), T.startNow);
    await until('the wall in the call', () =>
      shell.read<boolean>(`!!document.querySelector('.call[data-state="connected"]')`),
    );

    for (let i = 0; i < PEOPLE; i += 1) {
      const { join: joined } = await joinAsScreen(running, code);
      const p = await new VideoParticipant().connect(joined);
      people.push(p);
      await p.publish('camera', 640, 360, 15);
      await p.talk();
    }
    await until('five people on the wall', () =>
      shell.read<boolean>(`!!document.querySelector('[role="group"][aria-label="5 people"]')`),
    );

    const drawer = await joinAsScreen(running, code);
    board = await openBoard(running, drawer.credential, drawer.join);
    const pen = board;
    let drawn = 0;
    strokeTimer = setInterval(() => {
      drawn += 1;
      const y = 0.1 + ((drawn * 0.037) % 0.8);
      const points: number[] = [];
      for (let k = 0; k < 16; k += 1) points.push(0.1 + k * 0.05, y + Math.sin(k + drawn) * 0.02);
      pen.draw(points, { color: 'ink' });
      const strokes = strokesOf(pen.doc);
      if (strokes.length > KEPT_STROKES)
        pen.doc.transact(() => strokes.delete(0, strokes.length - KEPT_STROKES));
    }, 1000);

    // Let subscriptions, decoders and the board settle before the clock starts.
    await sleep(10_000);
    const pid = shellPid();
    if (!pid) throw new Error('the shell process was not found');
    page = await PageSession.open(shell);
    const cdp = page;
    await cdp.send('Performance.enable');
    await cdp.send('Runtime.enable');
    await cdp.send('Log.enable');
    const loadStart = loadAverage();
    console.log(`settled; load average ${loadStart}; measuring ${MINUTES} min`);

    const samples: Sample[] = [];
    const csv = artifact('call-soak.csv');
    const header = [
      'minute',
      'at',
      'jsHeapUsedMB',
      'jsHeapTotalMB',
      'domNodes',
      'jsEventListeners',
      'documents',
      'shellRssMB',
      'engineCpuPercent',
      'shellCpuPercent',
      'rendererMainThreadPercent',
      'boardStrokes',
      'strokesDrawn',
      'load',
    ] as const;
    writeFileSync(csv, `${header.join(',')}\n`);

    const t0 = Date.now();
    let last = { at: t0, cpu: cpuSeconds(pid), task: (await cdp.metrics()).TaskDuration ?? 0 };
    const marks = new Map<number, { at: number; cpu: ReturnType<typeof cpuSeconds> }>();
    marks.set(0, { at: t0, cpu: last.cpu });
    for (let minute = 0; minute <= MINUTES; minute += 1) {
      await sleep(Math.max(0, t0 + minute * 60_000 - Date.now()));
      // One sample that fails (a slow answer on a loaded machine) must not end a long run.
      try {
        const cpu = cpuSeconds(pid);
        const at = Date.now();
        const task0 = (await cdp.metrics()).TaskDuration ?? 0;
        await cdp.send('HeapProfiler.collectGarbage');
        const m = await cdp.metrics();
        const seconds = Math.max(1, (at - last.at) / 1000);
        const sample: Sample = {
          minute,
          at: new Date(at).toISOString(),
          jsHeapUsedMB: mb(m.JSHeapUsedSize ?? NaN),
          jsHeapTotalMB: mb(m.JSHeapTotalSize ?? NaN),
          domNodes: m.Nodes ?? NaN,
          jsEventListeners: m.JSEventListeners ?? NaN,
          documents: m.Documents ?? NaN,
          shellRssMB: +(rssKb(pid) / 1024).toFixed(2),
          engineCpuPercent: minute
            ? +(((cpu.engine - last.cpu.engine) / seconds) * 100).toFixed(1)
            : NaN,
          shellCpuPercent: minute
            ? +(((cpu.shell - last.cpu.shell) / seconds) * 100).toFixed(2)
            : NaN,
          rendererMainThreadPercent: minute
            ? +(((task0 - last.task) / seconds) * 100).toFixed(1)
            : NaN,
          boardStrokes: pen.strokes.length,
          strokesDrawn: drawn,
          load: loadAverage(),
        };
        marks.set(minute, { at, cpu });
        last = { at, cpu, task: (await cdp.metrics()).TaskDuration ?? 0 };
        samples.push(sample);
        writeFileSync(csv, `${header.map((k) => String(sample[k])).join(',')}\n`, { flag: 'a' });
        console.log(
          `${minute} min: heap ${sample.jsHeapUsedMB} MB, nodes ${sample.domNodes}, listeners ${sample.jsEventListeners}, ` +
            `shell RSS ${sample.shellRssMB} MB, engine CPU ${sample.engineCpuPercent} %, load ${sample.load}`,
        );
      } catch (err) {
        console.error(`${minute} min: no sample (${String(err)})`);
      }
    }
    const loadEnd = loadAverage();

    // The windows' edges fall on whole minutes for runs of four minutes or more.
    const edge = (minute: number) => {
      const near = [...marks.keys()].sort((a, b) => Math.abs(a - minute) - Math.abs(b - minute))[0];
      return marks.get(near ?? 0)!;
    };
    const span = (from: number, to: number) => {
      const a = edge(from);
      const b = edge(to);
      const inside = samples.filter(
        (s) => s.minute >= Math.round(from) && s.minute <= Math.round(to),
      );
      return {
        fromMinute: Math.round(from),
        toMinute: Math.round(to),
        jsHeapUsedMB: median(inside.map((s) => s.jsHeapUsedMB)),
        domNodes: median(inside.map((s) => s.domNodes)),
        jsEventListeners: median(inside.map((s) => s.jsEventListeners)),
        shellRssMB: median(inside.map((s) => s.shellRssMB)),
        engineCpuPercentOfOneCore: +(
          ((b.cpu.engine - a.cpu.engine) / ((b.at - a.at) / 1000)) *
          100
        ).toFixed(1),
        shellCpuPercentOfOneCore: +(
          ((b.cpu.shell - a.cpu.shell) / ((b.at - a.at) / 1000)) *
          100
        ).toFixed(2),
      };
    };
    const start = span(0, Math.max(1, WINDOW_MINUTES));
    const end = span(MINUTES - Math.max(1, WINDOW_MINUTES), MINUTES);
    const tiles = await shell.read<{ videos: number; audios: number }>(`({
      videos: document.querySelectorAll('.tile video').length,
      audios: document.querySelectorAll('.call-audio audio').length,
    })`);
    const state = await shell.read<string | null>(
      `document.querySelector('.call')?.getAttribute('data-state') ?? null`,
    );
    shell.screenshot('call-soak.png');

    const report = {
      minutes: MINUTES,
      remotePublishers: PEOPLE,
      strokesDrawn: drawn,
      boardStrokesKept: KEPT_STROKES,
      callState: state,
      videoTracksShown: tiles.videos,
      audioPlayers: tiles.audios,
      loadAverage: { start: loadStart, end: loadEnd },
      start,
      end,
      pageErrors: page.errorCount,
      firstPageErrors: page.errors,
      samples: artifact('call-soak.csv'),
    };
    writeFileSync(artifact('call-soak.json'), JSON.stringify({ ...report, samples }, null, 2));
    console.log(JSON.stringify(report, null, 2));
  } catch (err) {
    console.error(`the shell's last output:\n${shell.log.slice(-4000)}`);
    throw err;
  } finally {
    await cleanup();
  }
}

await runScript(main, {
  cleanup: () => cleanup?.(),
  what: 'the shell, the participants and the stack',
});
