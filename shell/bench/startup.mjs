// Launch-to-first-paint of the shell against a bare `chromium --app` of the
// same page, side by side; the shell process's own peak memory; and the whole
// wall's memory (the program and every engine process) against the bare engine's
// once the page has settled.
//   shell/bench/run.sh  (builds what it needs and runs this on a private display)
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';

import BARE from './bare-engine.json' with { type: 'json' };

const [shellExe, site, x11Window, runsArg] = process.argv.slice(2);
const RUNS = Number(runsArg ?? 5);
// How long after the first paint the memory is read: the page's start-up work
// (fonts, the first data, the engine's helpers) is over by then.
const SETTLE_MS = 5000;
// The bare engine as the benchmarks start it: a plain app window that makes no
// connections of its own and plays sound without a click (as root, without the
// sandbox Chromium refuses there, as the shell does).
const FLAGS = [
  ...BARE.flags,
  // The shell's window is maximized: paint the same area.
  '--start-maximized',
  '--window-size=1920,1061',
  ...(process.getuid() === 0 ? BARE.asRoot : []),
];
const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.map': 'application/json',
};

function titles() {
  const r = spawnSync(x11Window, ['titles', '-'], { encoding: 'utf8' });
  return r.stdout.split('\n');
}

async function paintTime(ms = 30000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const t = titles().find((x) => x.startsWith('paint '));
    if (t) return Number(t.slice(6));
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('no paint');
}

async function gone(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  await new Promise((r) => child.once('exit', r));
}

function peakKb(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmHWM:\s+(\d+)/.exec(status)[1]);
}

// Every process below `root`, itself included, from the parent links in /proc.
function processTree(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // The command name may hold spaces and brackets: the fields start after its last ')'.
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(name), ppid);
    } catch {
      // Gone while we looked.
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, ppid] of parents) if (ppid === tree[i]) tree.push(pid);
  }
  return tree;
}

// Proportional set size: shared pages counted once across the processes that share
// them, so the sum over a process tree is what that tree costs the machine.
function treePssKb(root) {
  let total = 0;
  for (const pid of processTree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
    } catch {
      // Gone while we looked.
    }
  }
  return total;
}

async function settledPssKb(pid) {
  await new Promise((r) => setTimeout(r, SETTLE_MS));
  return treePssKb(pid);
}

async function runShell(home) {
  const start = Date.now();
  const child = spawn(shellExe, [], {
    env: { ...process.env, XDG_DATA_HOME: home },
    stdio: 'ignore',
  });
  const paint = await paintTime();
  const pssKb = await settledPssKb(child.pid);
  const rss = peakKb(child.pid);
  child.kill('SIGTERM');
  await gone(child);
  return { ms: paint - start, rssKb: rss, pssKb };
}

async function runBare(url, profile) {
  const start = Date.now();
  const child = spawn('chromium', [...FLAGS, `--user-data-dir=${profile}`, `--app=${url}`], {
    stdio: 'ignore',
  });
  const paint = await paintTime();
  const pssKb = await settledPssKb(child.pid);
  child.kill('SIGTERM');
  await gone(child);
  return { ms: paint - start, pssKb };
}

const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(
    /^(\.\.[/\\])+/,
    '',
  );
  const file = join(site, path === '/' ? 'index.html' : path);
  try {
    const body = readFileSync(file);
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  } catch {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(readFileSync(join(site, 'index.html')));
  }
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;

const work = mkdtempSync(join(tmpdir(), 'corvane-bench-'));
const shellHome = join(work, 'shell');
const bareProfile = join(work, 'bare');
// One warm-up each: the first start of a profile is not what users see daily.
await runShell(shellHome);
await runBare(url, bareProfile);
const shell = [];
const bare = [];
for (let i = 0; i < RUNS; i++) {
  shell.push(await runShell(shellHome));
  bare.push(await runBare(url, bareProfile));
}
server.close();
rmSync(work, { recursive: true, force: true });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const shellMs = median(shell.map((r) => r.ms));
const bareMs = median(bare.map((r) => r.ms));
const rss = Math.max(...shell.map((r) => r.rssKb));
console.log(`runs: ${RUNS} each, medians`);
console.log(
  `shell   launch to first paint: ${shellMs} ms   (all: ${shell.map((r) => r.ms).join(', ')})`,
);
console.log(
  `chromium --app launch to first paint: ${bareMs} ms   (all: ${bare.map((r) => r.ms).join(', ')})`,
);
console.log(`shell overhead: ${(((shellMs - bareMs) / bareMs) * 100).toFixed(1)} %`);
console.log(`shell process peak RSS (VmHWM, engine not included): ${(rss / 1024).toFixed(1)} MB`);
const mb = (kb) => (kb / 1024).toFixed(1);
const shellPss = median(shell.map((r) => r.pssKb));
const barePss = median(bare.map((r) => r.pssKb));
console.log(
  `whole wall PSS ${SETTLE_MS / 1000} s after first paint: shell ${mb(shellPss)} MB, ` +
    `chromium --app ${mb(barePss)} MB, ratio ${(shellPss / barePss).toFixed(3)}` +
    `   (shell: ${shell.map((r) => mb(r.pssKb)).join(', ')}; bare: ${bare.map((r) => mb(r.pssKb)).join(', ')})`,
);
