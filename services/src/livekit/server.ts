import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { RoomServiceClient } from 'livekit-server-sdk';

const here = fileURLToPath(new URL('.', import.meta.url));
export const REPO_ROOT = resolve(here, '../../..');
export const LIVEKIT_VERSION = 'v1.13.5';

/** The conference server binary: $LIVEKIT_SERVER_BIN, or the one the set-up builds. */
export function livekitBinary(): string {
  const fromEnv = process.env.LIVEKIT_SERVER_BIN;
  if (fromEnv) return fromEnv;
  return join(REPO_ROOT, '.cache', 'tools', `livekit-server-${LIVEKIT_VERSION}`, 'livekit-server');
}

export interface LivekitOptions {
  dataDir: string;
  port: number;
  udpPort: number;
  key: string;
  secret: string;
  /** Called once if the process exits without being asked to. */
  onUnexpectedExit?: (detail: string) => void;
  log?: (line: string) => void;
}

/**
 * Everything listens on 127.0.0.1 only. The media TCP fallback is off: the
 * server cannot bind it to one address, and on one machine UDP on loopback is
 * all the clients need.
 */
function config(o: LivekitOptions): string {
  return [
    `port: ${o.port}`,
    'bind_addresses: ["127.0.0.1"]',
    'rtc:',
    '  tcp_port: 0',
    `  udp_port: ${o.udpPort}`,
    '  use_external_ip: false',
    '  node_ip: 127.0.0.1',
    '  enable_loopback_candidate: true',
    // Without these the media port is opened on every address of the machine.
    '  interfaces:',
    '    includes: ["lo"]',
    '  ips:',
    '    includes: ["127.0.0.1/32"]',
    'room:',
    '  auto_create: true',
    '  empty_timeout: 300',
    'turn:',
    '  enabled: false',
    'logging:',
    '  level: warn',
    'keys:',
    `  ${o.key}: ${o.secret}`,
    '',
  ].join('\n');
}

/**
 * Runs the server under a small shell that watches its stdin, a pipe from this
 * process: when this process ends in any way (even killed outright), the pipe
 * closes and the guard stops the server, so no server is ever left behind.
 * SIGTERM to the guard is passed on and the guard exits with the server.
 */
const GUARD = `
exec 3<&0
"$0" "$@" </dev/null 3<&- &
pid=$!
echo "guard: server pid $pid" >&2
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT HUP
( while read -r _ <&3; do :; done; kill -TERM "$pid" 2>/dev/null ) &
watcher=$!
exec 3<&-
code=0
wait "$pid" || code=$?
while kill -0 "$pid" 2>/dev/null; do wait "$pid" || code=$?; done
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
exit "$code"
`;

function killQuietly(pid: number | undefined): void {
  if (!pid) return;
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // already gone
  }
}

export class LivekitProcess {
  private child: ChildProcess | undefined;
  private stopping = false;
  private tail: string[] = [];
  readonly httpUrl: string;
  readonly wsUrl: string;
  readonly api: RoomServiceClient;

  constructor(private readonly o: LivekitOptions) {
    this.httpUrl = `http://127.0.0.1:${o.port}`;
    this.wsUrl = `ws://127.0.0.1:${o.port}`;
    this.api = new RoomServiceClient(this.httpUrl, o.key, o.secret);
  }

  get running(): boolean {
    return !!this.child && this.child.exitCode === null && this.child.signalCode === null;
  }

  /** The livekit-server process itself (its guard shell is the direct child). */
  serverPid: number | undefined;

  get pid(): number | undefined {
    return this.serverPid;
  }

  async start(timeoutMs = 20_000): Promise<void> {
    const bin = livekitBinary();
    if (!existsSync(bin)) {
      throw new Error(`livekit-server is not built (${bin}); run scripts/build-livekit.sh`);
    }
    // The keys are in the file, so it is readable by this user only.
    const file = join(this.o.dataDir, 'livekit.yaml');
    writeFileSync(file, config(this.o), { mode: 0o600 });
    this.stopping = false;
    this.serverPid = undefined;
    const child = spawn('/bin/sh', ['-c', GUARD, bin, '--config', file], {
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.child = child;
    // Whatever way this process ends, the server must not outlive it.
    const reap = () => {
      child.kill('SIGKILL');
      killQuietly(this.serverPid);
    };
    process.once('exit', reap);
    child.once('exit', () => process.off('exit', reap));
    child.stdin?.on('error', () => {});
    const keep = (chunk: Buffer) => {
      for (const line of chunk.toString('utf8').split('\n')) {
        if (!line.trim()) continue;
        const guard = /^guard: server pid (\d+)$/.exec(line);
        if (guard) {
          this.serverPid = Number(guard[1]);
          continue;
        }
        this.tail.push(line);
        if (this.tail.length > 40) this.tail.shift();
        this.o.log?.(line);
      }
    };
    child.stdout?.on('data', keep);
    child.stderr?.on('data', keep);
    const exited = new Promise<string>((res) => {
      child.once('exit', (code, signal) => {
        const detail = `livekit-server exited (${signal ?? `code ${code}`})\n${this.tail.slice(-10).join('\n')}`;
        if (!this.stopping) this.o.onUnexpectedExit?.(detail);
        res(detail);
      });
      child.once('error', (err) => res(`livekit-server could not start: ${err.message}`));
    });
    const deadline = Date.now() + timeoutMs;
    let done = false;
    void exited.then(() => (done = true));
    while (Date.now() < deadline) {
      if (done) throw new Error(await exited);
      try {
        const r = await fetch(this.httpUrl, { signal: AbortSignal.timeout(1000) });
        if (r.ok) return;
      } catch {
        // not listening yet
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    await this.stop();
    throw new Error(`livekit-server did not answer on ${this.httpUrl} within ${timeoutMs} ms`);
  }

  /** Asks the server to stop, then kills it if it lingers. */
  async stop(graceMs = 5000): Promise<void> {
    const child = this.child;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    this.stopping = true;
    const gone = new Promise<void>((res) => child.once('exit', () => res()));
    child.kill('SIGTERM');
    // A SIGTERM that arrives while the server is still finishing its start is
    // dropped by it; a second one makes it stop at once.
    const again = setTimeout(() => child.kill('SIGTERM'), 1000);
    const timer = setTimeout(() => {
      killQuietly(this.serverPid);
      child.kill('SIGKILL');
    }, graceMs);
    await gone;
    clearTimeout(again);
    clearTimeout(timer);
    child.stdin?.end();
  }

  /** Closes a conference room: everyone in it sees ROOM_DELETED. Missing rooms are fine. */
  async closeRoom(name: string): Promise<void> {
    try {
      await this.api.deleteRoom(name);
    } catch (err) {
      if (!/not.?found|404/i.test(String(err))) throw err;
    }
  }

  /** Replaces a room's metadata: everyone in it is told, so clients can read their state again. */
  async updateRoomMetadata(room: string, metadata: string): Promise<void> {
    await this.api.updateRoomMetadata(room, metadata);
  }

  /** Removes one participant: that participant sees PARTICIPANT_REMOVED. */
  async removeParticipant(room: string, identity: string): Promise<void> {
    await this.api.removeParticipant(room, identity);
  }
}
