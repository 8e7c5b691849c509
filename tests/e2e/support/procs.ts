// The process table as the benchmarks read it from /proc (Linux): who started
// whom, and how much CPU each has used so far.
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
