// `npm run stack`: the room service, the board server and the conference
// server on 127.0.0.1, until Ctrl-C or SIGTERM.
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { ScriptedRecogniser } from '../speech/scripted.ts';
import { DEFAULT_PORTS, startStack, type RunningStack } from './stack.ts';

const USAGE = `Usage: npm run stack -- [options]

  --data-dir DIR         where the stack keeps its data (default .cache/stack-data; env CORVANE_STACK_DATA)
  --room-port N          room service port (default ${DEFAULT_PORTS.room}; env CORVANE_ROOM_PORT)
  --board-port N         board server port (default ${DEFAULT_PORTS.board}; env CORVANE_BOARD_PORT)
  --livekit-port N       conference server port (default ${DEFAULT_PORTS.livekit}; env CORVANE_LIVEKIT_PORT)
  --livekit-udp-port N   conference media port, UDP (default ${DEFAULT_PORTS.livekitUdp}; env CORVANE_LIVEKIT_UDP_PORT)
  --speech-port N        speech service port (default ${DEFAULT_PORTS.speech}; env CORVANE_SPEECH_PORT)
  --speech-script TEXT   the speech service "hears" TEXT, a word per stretch of sound, instead of
                         recognising English with pocketsphinx (env CORVANE_SPEECH_SCRIPT)
  --site-root URL        root of join links (default: the room service's address)
  --wait-ready FILE      write FILE once all three answer; removed again on stop
  --verbose              show the conference server's log
  --help
`;

function port(value: string | undefined, env: string, fallback: number): number {
  const raw = value ?? process.env[env];
  if (raw === undefined || raw === '') return fallback;
  const n = Number(raw);
  if (!Number.isInteger(n) || n < 0 || n > 65535) {
    console.error(`stack: ${raw} is not a port number`);
    process.exit(2);
  }
  return n;
}

function banner(s: RunningStack, code: { code: string; room: string; expiresAt: string }): string {
  const accounts = s.demoAccounts
    .map(
      (a) => `    ${a.email.padEnd(22)} password ${a.password}   (${a.plan}${a.ai ? ', AI' : ''})`,
    )
    .join('\n');
  return `
Corvane local stack is running.
  room service   ${s.apiBase}
  board server   ${s.boardUrl}
  livekit        ${s.livekitUrl}
  speech         ${s.speech.wsUrl ?? 'none'}
  data folder    ${s.dataDir}

  Screen code for room "${code.room}":  ${code.code}   (valid until ${code.expiresAt}, once)
  Demo accounts:
${accounts}

  More codes and other chores: npm run --silent admin -- help
  Stop with Ctrl-C.
`;
}

/** Parent pid and command line of a process, from /proc (Linux). */
function procInfo(pid: number): { ppid: number; cmd: string } | undefined {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
    return { ppid, cmd };
  } catch {
    return undefined;
  }
}

/**
 * Stops the stack when whatever launched it goes away. `npm run` does not pass
 * SIGTERM on to the script, so a caller that stops `npm run stack` by its pid
 * would otherwise leave the stack running; the same holds for a parent killed
 * outright. Watched: the parent process, and an npm process among the ancestors.
 */
function watchLaunchers(onGone: () => void): void {
  const parent = process.ppid;
  let npm: number | undefined;
  for (let pid = parent, depth = 0; pid > 1 && depth < 6; depth++) {
    const info = procInfo(pid);
    if (!info) break;
    if (/npm-cli\.js|(^|\/)npm(\s|$)/.test(info.cmd)) {
      npm = pid;
      break;
    }
    pid = info.ppid;
  }
  const alive = (pid: number) => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  const timer = setInterval(() => {
    if (process.ppid !== parent || (npm !== undefined && !alive(npm))) {
      clearInterval(timer);
      onGone();
    }
  }, 500);
  timer.unref();
}

async function main(): Promise<void> {
  let args;
  try {
    args = parseArgs({
      options: {
        'data-dir': { type: 'string' },
        'room-port': { type: 'string' },
        'board-port': { type: 'string' },
        'livekit-port': { type: 'string' },
        'livekit-udp-port': { type: 'string' },
        'speech-port': { type: 'string' },
        'speech-script': { type: 'string' },
        'site-root': { type: 'string' },
        'wait-ready': { type: 'string' },
        verbose: { type: 'boolean' },
        help: { type: 'boolean' },
      },
    }).values;
  } catch (err) {
    console.error(`stack: ${(err as Error).message}\n\n${USAGE}`);
    process.exit(2);
  }
  if (args.help) {
    console.log(USAGE);
    return;
  }
  const ready = args['wait-ready'] ? resolve(args['wait-ready']) : undefined;
  // A file left by an earlier run must not announce this one before it is up.
  if (ready) rmSync(ready, { force: true });

  let stack: RunningStack | undefined;
  let shuttingDown = false;
  const shutdown = async (code: number) => {
    if (shuttingDown) return;
    shuttingDown = true;
    if (ready) rmSync(ready, { force: true });
    await stack?.stop();
    process.exit(code);
  };
  // A closed terminal or pipe must not turn every log line into a new failure.
  process.stdout.on('error', () => {});
  process.stderr.on('error', () => {});
  process.on('uncaughtException', (err) => {
    if (shuttingDown) return;
    console.error('stack: unexpected failure', err);
    void shutdown(1);
  });
  watchLaunchers(() => {
    console.error('\nstack: the command that started the stack is gone; stopping');
    void shutdown(0);
  });
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP'] as const) {
    process.on(signal, () => {
      console.error(`\nstack: stopping (${signal})`);
      void shutdown(0);
    });
  }

  const script = args['speech-script'] ?? process.env.CORVANE_SPEECH_SCRIPT;
  if (script !== undefined && script.trim() === '') {
    console.error('stack: --speech-script needs at least one word');
    process.exit(2);
  }
  try {
    stack = await startStack({
      dataDir: args['data-dir'],
      ports: {
        room: port(args['room-port'], 'CORVANE_ROOM_PORT', DEFAULT_PORTS.room),
        board: port(args['board-port'], 'CORVANE_BOARD_PORT', DEFAULT_PORTS.board),
        livekit: port(args['livekit-port'], 'CORVANE_LIVEKIT_PORT', DEFAULT_PORTS.livekit),
        livekitUdp: port(
          args['livekit-udp-port'],
          'CORVANE_LIVEKIT_UDP_PORT',
          DEFAULT_PORTS.livekitUdp,
        ),
        speech: port(args['speech-port'], 'CORVANE_SPEECH_PORT', DEFAULT_PORTS.speech),
      },
      speechRecogniser: script ? new ScriptedRecogniser({ text: script }) : undefined,
      siteRoot: args['site-root'] ?? process.env.CORVANE_SITE_ROOT,
      log: (line) => {
        if (args.verbose || !line.startsWith('livekit: ')) console.error(line);
      },
      onFault: (part, detail) => {
        // Loud on purpose: calls or boards stop working until the stack is restarted.
        console.error(
          `\nstack: ${part === 'livekit' ? 'the conference server (livekit-server)' : 'the board server'} stopped unexpectedly.\n${detail}\nstack: stopping everything; start it again with npm run stack`,
        );
        void shutdown(1);
      },
    });
  } catch (err) {
    console.error(`stack: could not start: ${(err as Error).message}`);
    await shutdown(1);
    return;
  }
  if (shuttingDown) return;

  console.log(banner(stack, stack.admin.mintCode()));
  if (ready) {
    mkdirSync(dirname(ready), { recursive: true });
    writeFileSync(
      ready,
      `${JSON.stringify({ apiBase: stack.apiBase, boardUrl: stack.boardUrl, livekitUrl: stack.livekitUrl })}\n`,
    );
  }
}

void main();
