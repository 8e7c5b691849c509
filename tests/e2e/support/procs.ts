// The process table as the benchmarks read it from /proc (Linux): who started
// whom, how much CPU each has used so far, and what memory a tree of them costs.
import { readdirSync, readFileSync } from 'node:fs';

// The kernel counts CPU time in clock ticks of 1/100 s on every platform we run on.
const CLOCK_TICKS_PER_SECOND = 100;

export interface Proc {
  ppid: number;
  /** The kernel's short name of the program. */
  comm: string;
  /** CPU seconds so far, user and system. */
  cpu: number;
  /** The program as it was started (first word of its command line), '' for a kernel thread. */
  exe: string;
}

export function processes(): Map<number, Proc> {
  const all = new Map<number, Proc>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      let exe = '';
      try {
        exe = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0')[0] ?? '';
      } catch {
        // a kernel thread or gone
      }
      all.set(Number(name), {
        ppid: Number(fields[1]),
        comm,
        cpu: (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS_PER_SECOND,
        exe,
      });
    } catch {
      // gone meanwhile
    }
  }
  return all;
}

/** Every process started below `root`, at any depth (not `root` itself). */
export function descendants(all: Map<number, Proc>, root: number): Set<number> {
  const ours = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, p] of all) {
      if (!ours.has(pid) && ours.has(p.ppid)) {
        ours.add(pid);
        grew = true;
      }
    }
  }
  ours.delete(root);
  return ours;
}

/**
 * Proportional set size of one process in kB: its private memory plus its share of every page
 * it shares, so that the sum over a set of processes counts each shared page once. 0 when the
 * process is gone.
 */
export function pssKb(pid: number): number {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

/**
 * What a Chromium process is, from its command line: the `--type=` it was started with
 * (renderer, gpu-process, utility, zygote…), a utility's sub-type after a colon
 * ("utility:network.mojom.NetworkService"), "crashpad" for the crash reporter, and "browser"
 * for the engine's main process, which has no type.
 */
export function engineProcessType(pid: number): string {
  let args: string[];
  try {
    // Chromium's helpers write their command line back as one string, words apart by spaces.
    args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
  } catch {
    return 'gone';
  }
  const flag = (name: string) =>
    args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
  if (/crashpad_handler$/.test(args[0] ?? '')) return 'crashpad';
  const type = flag('type');
  if (!type) return 'browser';
  const sub = flag('utility-sub-type');
  return type === 'utility' && sub ? `${type}:${sub}` : type;
}

export interface TreeMemory {
  /** PSS of `root` and every process below it, kB. */
  totalKb: number;
  /** PSS of `root` alone, kB. */
  rootKb: number;
  /** PSS and number of the processes of the tree, `root` included, by what `kind` says each is. */
  byKind: Record<string, { processes: number; pssKb: number }>;
}

/**
 * The memory a process tree costs the machine, read once: `root` and every process below it,
 * proportional set sizes summed and grouped by `kind` (by default the Chromium process type).
 */
export function treeMemory(
  root: number,
  kind: (pid: number) => string = engineProcessType,
): TreeMemory {
  const rootKb = pssKb(root);
  const byKind: TreeMemory['byKind'] = {};
  let totalKb = 0;
  for (const pid of [root, ...descendants(processes(), root)]) {
    const kb = pid === root ? rootKb : pssKb(pid);
    // Every live process maps some memory: nothing means it ended while we looked.
    if (kb === 0) continue;
    const entry = (byKind[kind(pid)] ??= { processes: 0, pssKb: 0 });
    entry.processes += 1;
    entry.pssKb += kb;
    totalKb += kb;
  }
  return { totalKb, rootKb, byKind };
}
