import { execFile, execFileSync, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createSocket } from 'node:dgram';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';
import { RoomEvent, dispose } from '@livekit/rtc-node';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { REPO_ROOT } from '../livekit/server.ts';
import {
  BoardClient,
  LivekitParticipant,
  enrolScreen,
  joinAsAccount,
  openBoard,
  reasonName,
  signInAccount,
  startTestStack,
  type TestStack,
} from '../testing/index.ts';

const run = promisify(execFile);
let stack: TestStack;
const participants: LivekitParticipant[] = [];

async function participant(video: { url: string; token: string }): Promise<LivekitParticipant> {
  const p = await LivekitParticipant.join(video);
  participants.push(p);
  return p;
}

beforeAll(async () => {
  stack = await startTestStack({ clockMs: 200 });
}, 60_000);

afterAll(async () => {
  for (const p of participants) await p.leave().catch(() => {});
  await stack?.stop();
  await dispose();
}, 60_000);

/** Processes whose command line names this file (the conference server's config). */
function processesUsing(path: string): number[] {
  try {
    return execFileSync('pgrep', ['-f', path], { encoding: 'utf8' })
      .split('\n')
      .filter(Boolean)
      .map(Number);
  } catch {
    return [];
  }
}

describe('calls on the conference server', () => {
  it('ending the meeting is seen by every connected participant as ROOM_DELETED', async () => {
    const host = (await enrolScreen(stack, 'Atlas')).secret;
    const code = await stack.api.start(host);
    const h = await participant((await stack.api.join(host, code)).video);
    const g = await participant((await joinAsAccount(stack, code)).join.video);
    await g.publishCamera();
    await g.publishMicrophone();
    await h.waitForRemote(g.identity);

    await stack.api.end(host, code);
    const reasons = await Promise.all([h.disconnectReason, g.disconnectReason]);
    expect(reasons.map(reasonName)).toEqual(['ROOM_DELETED', 'ROOM_DELETED']);
  }, 60_000);

  it("the meeting's end time closes the conference room: ROOM_DELETED", async () => {
    const host = await signInAccount(stack);
    const code = await stack.api.start(host);
    const h = await participant((await stack.api.join(host, code)).video);
    stack.store.db
      .prepare('UPDATE meetings SET ends_at = ? WHERE code = ?')
      .run(Date.now() + 500, code);
    expect(reasonName(await h.disconnectReason)).toBe('ROOM_DELETED');
    expect((await stack.api.personalMe(host)).meetings.map((m) => m.code)).not.toContain(code);
  }, 60_000);

  it('a screen disconnected by its company is taken out of its call and its board', async () => {
    const host = await signInAccount(stack);
    const code = await stack.api.start(host);
    const h = await participant((await stack.api.join(host, code)).video);
    const { secret, deviceId } = await enrolScreen(stack);
    const join = await stack.api.join(secret, code);
    const g = await participant(join.video);
    const board = await openBoard(stack, secret, join);
    try {
      await h.waitForRemote(g.identity);
      await stack.admin.disconnectScreen(deviceId);
      expect(reasonName(await g.disconnectReason)).toBe('PARTICIPANT_REMOVED');
      // Its board connection is closed and a fresh ticket it still holds no longer admits it.
      await expect.poll(() => board.provider.isAuthenticated, { timeout: 10_000 }).toBe(false);
      await expect(BoardClient.open(join.board, 'x', { timeoutMs: 5000 })).rejects.toThrow(
        /participant removed/,
      );
      expect(h.room.isConnected).toBe(true);
    } finally {
      board.destroy();
    }
  }, 60_000);

  it('a removed participant sees PARTICIPANT_REMOVED while the others stay', async () => {
    const host = await signInAccount(stack);
    const code = await stack.api.start(host);
    const h = await participant((await stack.api.join(host, code)).video);
    const guestSecret = (await enrolScreen(stack)).secret;
    const g = await participant((await stack.api.join(guestSecret, code)).video);
    await h.waitForRemote(g.identity);

    await g.sendData('{"o":"hello"}', 'captions');
    await expect
      .poll(() => h.received.map((r) => [r.topic, r.text, r.from]), { timeout: 10_000 })
      .toContainEqual(['captions', '{"o":"hello"}', g.identity]);

    await stack.livekit.removeParticipant(code, g.identity);
    expect(reasonName(await g.disconnectReason)).toBe('PARTICIPANT_REMOVED');
    await expect.poll(() => h.remoteIdentities(), { timeout: 10_000 }).toEqual([]);
    expect(h.room.isConnected).toBe(true);
  }, 60_000);

  it('switching AI Notes changes the room metadata, which every participant is told', async () => {
    const host = await signInAccount(stack);
    const code = await stack.api.start(host);
    const guestSecret = (await enrolScreen(stack)).secret;
    const g = await participant((await stack.api.join(guestSecret, code)).video);
    await stack.api.join(host, code);
    const changed = new Promise<string>((res) => g.room.once(RoomEvent.RoomMetadataChanged, res));

    await stack.api.client.setNotes(host, code, true);
    expect(JSON.parse(await changed)).toMatchObject({ ai: { notes: true, revision: 1 } });
  }, 60_000);
});

describe('network', () => {
  it('every listening socket of the stack is on 127.0.0.1', () => {
    const sockets = execFileSync('ss', ['-H', '-lntup'], { encoding: 'utf8' })
      .split('\n')
      .filter(Boolean)
      .map((l) => ({ line: l, local: l.trim().split(/\s+/)[4] ?? '' }));
    // Everything the conference server opened, and whatever is bound to the room and board ports
    // (this process also holds the test participants' own media sockets, which are not the stack's).
    const ports = [stack.apiBase, stack.boardUrl].map((u) => `:${new URL(u).port}`);
    const ours = sockets.filter(
      (s) => s.line.includes(`pid=${stack.livekit.pid},`) || ports.some((p) => s.local.endsWith(p)),
    );
    const local = ours.map((s) => s.local);
    for (const address of local) expect(address).toMatch(/^127\.0\.0\.1:\d+$/);
    for (const url of [stack.apiBase, stack.boardUrl, stack.livekitUrl]) {
      expect(local).toContain(new URL(url).host);
    }
    expect(ours.some((s) => s.line.startsWith('udp'))).toBe(true);
  });
});

describe('test participants', () => {
  it('camera, microphone and screen share reach the other participant, and mutes show', async () => {
    const host = (await enrolScreen(stack)).secret;
    const code = await stack.api.start(host);
    const h = await participant((await stack.api.join(host, code)).video);
    const g = await participant((await joinAsAccount(stack, code)).join.video);
    await g.publishCamera();
    await g.publishMicrophone();
    await g.publishScreenShare();
    const seen = () => h.remoteTracks(g.identity);
    const all = (muted: { camera: boolean; screen: boolean }) => [
      { source: 'SOURCE_CAMERA', muted: muted.camera },
      { source: 'SOURCE_MICROPHONE', muted: false },
      { source: 'SOURCE_SCREENSHARE', muted: muted.screen },
    ];
    await expect.poll(seen, { timeout: 10_000 }).toEqual(all({ camera: false, screen: false }));
    // Media really flows over loopback, not only the signalling.
    await expect
      .poll(() => h.videoFrames.get(g.identity) ?? 0, { timeout: 15_000 })
      .toBeGreaterThan(10);
    g.setMuted('screen', true);
    await expect.poll(seen, { timeout: 10_000 }).toEqual(all({ camera: false, screen: true }));
    g.setMuted('screen', false);
    g.setMuted('camera', true);
    await expect.poll(seen, { timeout: 10_000 }).toEqual(all({ camera: true, screen: false }));
    await g.unpublish('screen');
    await expect
      .poll(() => seen().map((t) => t.source), { timeout: 10_000 })
      .toEqual(['SOURCE_CAMERA', 'SOURCE_MICROPHONE']);
    await g.leave();
    await expect.poll(() => h.remoteIdentities(), { timeout: 10_000 }).toEqual([]);
  }, 60_000);
});

describe('the admin command', () => {
  // Asynchronously: the stack under test answers from this very process.
  const admin = async (...args: string[]): Promise<unknown> => {
    const main = join(REPO_ROOT, 'services/src/admin/main.ts');
    const { stdout } = await run(
      process.execPath,
      ['--import', 'tsx', main, ...args, '--data-dir', stack.dataDir, '--json'],
      {
        cwd: REPO_ROOT,
        timeout: 30_000,
      },
    );
    return JSON.parse(stdout) as unknown;
  };

  it('mints a code, lists and disconnects screens, and ends a meeting of the running stack', async () => {
    const minted = (await admin('code', 'Boğaziçi')) as { code: string; room: string };
    expect(minted.room).toBe('Boğaziçi');
    const { secret, deviceId } = await stack.api.enrol(minted.code);
    await stack.api.heartbeat(secret, '0.2.0', true);
    const listed = (
      (await admin('screens')) as { id: string; appVersion: string; inCall: boolean }[]
    ).find((x) => x.id === deviceId);
    expect(listed).toMatchObject({ appVersion: '0.2.0', inCall: true });

    const code = await stack.api.start(secret);
    const p = await participant((await stack.api.join(secret, code)).video);
    expect(await admin('end', code)).toEqual({ ended: true });
    expect(reasonName(await p.disconnectReason)).toBe('ROOM_DELETED');

    expect(await admin('disconnect', deviceId)).toEqual({ disconnected: true });
    await expect(stack.api.me(secret)).rejects.toMatchObject({ status: 401 });
  }, 60_000);
});

describe('restart', () => {
  it('an enrolled screen, a signed-in account and a board survive a restart of the stack', async () => {
    const dataDir = mkdtempSync(join(tmpdir(), 'corvane-restart-'));
    try {
      let s = await startTestStack({ dataDir });
      const { secret } = await enrolScreen(s, 'Spree');
      const account = await signInAccount(s);
      const code = await s.api.start(secret);
      const join = await s.api.join(secret, code);
      const board = await openBoard(s, secret, join);
      board.draw([0.25, 0.25, 0.75, 0.75]);
      await board.flushed();
      board.destroy();
      const key = s.keys.livekit.key;
      await s.stop();

      s = await startTestStack({ dataDir });
      try {
        expect(s.keys.livekit.key).toBe(key);
        const me = await s.api.me(secret);
        expect(me.room.name).toBe('Spree');
        expect(me.meetings.map((m) => m.code)).toContain(code);
        await expect(s.api.personalMe(account)).resolves.toHaveProperty('user');
        const again = await openBoard(s, secret, await s.api.join(secret, code));
        expect(again.strokes.map((x) => x.points)).toEqual([[0.25, 0.25, 0.75, 0.75]]);
        again.destroy();
      } finally {
        await s.stop();
      }
    } finally {
      rmSync(dataDir, { recursive: true, force: true });
    }
  }, 90_000);
});

describe('faults', () => {
  it('a conference server that stops by itself is reported, and screens are told calls are unavailable', async () => {
    const dataDir = mkdtempSync(join(tmpdir(), 'corvane-fault-'));
    const s = await startTestStack({ dataDir });
    try {
      const { secret } = await enrolScreen(s);
      expect((await s.api.me(secret)).services.video).toBe(true);
      process.kill(s.livekit.pid!, 'SIGKILL');
      await expect
        .poll(() => s.faults.map((f) => f.part), { timeout: 10_000 })
        .toEqual(['livekit']);
      expect((await s.api.me(secret)).services).toEqual({ video: false, board: true });
    } finally {
      await s.stop();
      rmSync(dataDir, { recursive: true, force: true });
    }
  }, 60_000);
});

describe('start failures', () => {
  /** Something else holding a port: a plain listener, or a server that answers like a conference server. */
  async function hold(kind: 'tcp' | 'http' | 'udp'): Promise<{ port: number; close: () => void }> {
    if (kind === 'udp') {
      const sock = createSocket('udp4');
      await new Promise<void>((res) => sock.bind(0, '127.0.0.1', () => res()));
      return { port: sock.address().port, close: () => sock.close() };
    }
    const server =
      kind === 'http' ? createHttpServer((_req, res) => res.end('OK')) : createServer(() => {});
    await new Promise<void>((res) => server.listen(0, '127.0.0.1', () => res()));
    return { port: (server.address() as { port: number }).port, close: () => server.close() };
  }

  it.each([
    ['board port', 'tcp', 'board'],
    ['conference port (held by a server that answers like one)', 'http', 'livekit'],
    ['media port', 'udp', 'livekitUdp'],
  ] as const)(
    'a taken %s fails the start plainly and leaves no process behind',
    async (_name, kind, part) => {
      const dataDir = mkdtempSync(join(tmpdir(), 'corvane-taken-'));
      const blocker = await hold(kind);
      try {
        await expect(startTestStack({ dataDir, ports: { [part]: blocker.port } })).rejects.toThrow(
          new RegExp(`port ${blocker.port}.*already in use`),
        );
        expect(processesUsing(join(dataDir, 'livekit.yaml'))).toEqual([]);
        // The folder is free again: a later start on it works.
        const s = await startTestStack({ dataDir });
        await s.stop();
      } finally {
        blocker.close();
        rmSync(dataDir, { recursive: true, force: true });
      }
    },
    60_000,
  );
});

describe('the stack command', () => {
  const main = join(REPO_ROOT, 'services/src/stack/main.ts');
  const env = { ...process.env, PATH: `${dirname(process.execPath)}:${process.env.PATH ?? ''}` };

  it.each([
    // ./run starts it this way and stops it by the npm process's id; npm does not pass SIGTERM on.
    [
      'npm run stack, stopped through npm',
      (args: string[]) =>
        spawn('npm', ['run', '--silent', 'stack', '--', ...args], {
          cwd: REPO_ROOT,
          env,
          stdio: ['ignore', 'pipe', 'pipe'],
        }),
    ],
    [
      'the stack program itself',
      (args: string[]) =>
        spawn(process.execPath, ['--import', 'tsx', main, ...args], {
          cwd: REPO_ROOT,
          env,
          stdio: ['ignore', 'pipe', 'pipe'],
        }),
    ],
  ])(
    '%s: starts everything, announces readiness, and leaves no process after SIGTERM',
    async (_name, launch) => {
      const dataDir = mkdtempSync(join(tmpdir(), 'corvane-cmd-'));
      const ready = join(dataDir, 'ready');
      const config = join(dataDir, 'livekit.yaml');
      // 0: free ports, so the test never collides with a stack on the default ones.
      const child = launch([
        '--data-dir',
        dataDir,
        '--wait-ready',
        ready,
        '--room-port',
        '0',
        '--board-port',
        '0',
        '--livekit-port',
        '0',
        '--livekit-udp-port',
        '0',
        '--speech-port',
        '0',
      ]);
      let out = '';
      child.stdout.on('data', (d: Buffer) => (out += d.toString()));
      child.stderr.on('data', (d: Buffer) => (out += d.toString()));
      const exited = new Promise<void>((res) => child.once('exit', () => res()));
      try {
        await expect.poll(() => existsSync(ready), { timeout: 40_000, interval: 200 }).toBe(true);
        const info = JSON.parse(readFileSync(ready, 'utf8')) as { apiBase: string };
        expect(out).toMatch(/Screen code for room "[^"]+": +[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}/);
        expect(out).toContain('maya@corvane.test');
        const health = (await (await fetch(`${info.apiBase}/healthz`)).json()) as unknown;
        expect(health).toEqual({ ok: true, video: true, board: true });
        expect(processesUsing(config).length).toBeGreaterThan(0);

        child.kill('SIGTERM');
        await exited;
        await expect.poll(() => processesUsing(config), { timeout: 10_000 }).toEqual([]);
        await expect.poll(() => processesUsing(ready), { timeout: 10_000 }).toEqual([]);
        expect(existsSync(ready)).toBe(false);
      } finally {
        child.kill('SIGKILL');
        rmSync(dataDir, { recursive: true, force: true });
      }
    },
    90_000,
  );
});
