// Test library of the local stack, for the services' own tests and the
// end-to-end tests of the interface. See services/README.md.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { participantOf, type JoinResult } from '@corvane/rooms';
import type { Recogniser } from '../speech/recogniser.ts';
import { startStack, type RunningStack, type StackOptions } from '../stack/stack.ts';
import { RoomApi } from './api.ts';
import { BoardClient } from './board.ts';

export { RoomApi, RoomApiError, ACCOUNT_PREFIX } from './api.ts';
export { BoardClient, type BoardTarget } from './board.ts';
export { LivekitParticipant, DisconnectReason, reasonName } from './livekit.ts';
export { DEFAULT_PORTS } from '../stack/stack.ts';

export interface TestStack extends RunningStack {
  /** A records-checking client of this stack's room service. */
  api: RoomApi;
}

export interface TestStackOptions {
  /**
   * Ports; by default every port is a free one. Pass `DEFAULT_PORTS` for the
   * fixed ones the built interface expects (http://127.0.0.1:8787 and so on).
   */
  ports?: StackOptions['ports'];
  /** A data folder to use (and keep); by default a fresh temporary one, removed on stop. */
  dataDir?: string;
  log?: (line: string) => void;
  clockMs?: number;
  /** The speech service's recogniser; pocketsphinx unless set (a `ScriptedRecogniser` for scripted words). */
  speechRecogniser?: Recogniser;
}

/** Starts the whole stack for a test; `stop()` ends every process it started. */
export async function startTestStack(o: TestStackOptions = {}): Promise<TestStack> {
  const temp = o.dataDir ? undefined : mkdtempSync(join(tmpdir(), 'corvane-stack-'));
  let s: RunningStack;
  try {
    s = await startStack({
      dataDir: o.dataDir ?? temp,
      ports: { room: 0, board: 0, livekit: 0, livekitUdp: 0, speech: 0, ...o.ports },
      log: o.log,
      speechRecogniser: o.speechRecogniser,
      clockMs: o.clockMs,
    });
  } catch (err) {
    if (temp) rmSync(temp, { recursive: true, force: true });
    throw err;
  }
  return {
    ...s,
    api: new RoomApi(s.apiBase),
    stop: async () => {
      await s.stop();
      if (temp) rmSync(temp, { recursive: true, force: true });
    },
  };
}

/** Enrols a new screen into a room (id or name; the first room by default). */
export async function enrolScreen(
  stack: TestStack,
  room?: string,
): Promise<{ secret: string; deviceId: string }> {
  const { code } = stack.admin.mintCode(room);
  return stack.api.enrol(code);
}

/** Signs a demo account in (the first by default); gives the "acct:" credential. */
export async function signInAccount(stack: TestStack, email?: string): Promise<string> {
  const account = email ? stack.demoAccounts.find((a) => a.email === email) : stack.demoAccounts[0];
  if (!account) throw new Error(`no demo account ${email}`);
  return stack.api.signIn(account.email, account.password);
}

/** A new screen in `room` joins the meeting; gives its credential and join result. */
export async function joinAsScreen(
  stack: TestStack,
  code: string,
  room?: string,
): Promise<{ credential: string; join: JoinResult }> {
  const { secret } = await enrolScreen(stack, room);
  return { credential: secret, join: await stack.api.join(secret, code) };
}

/** A demo account joins the meeting; gives its credential and join result. */
export async function joinAsAccount(
  stack: TestStack,
  code: string,
  email?: string,
): Promise<{ credential: string; join: JoinResult }> {
  const credential = await signInAccount(stack, email);
  return { credential, join: await stack.api.join(credential, code) };
}

/** Opens the meeting's board as this participant; fresh tickets come from the room service. */
export function openBoard(
  stack: TestStack,
  credential: string,
  join: JoinResult,
): Promise<BoardClient> {
  return BoardClient.open(join.board, participantOf(join.participantToken), {
    refreshTicket: async () => (await stack.api.ticket(credential, join.code)).ticket,
  });
}
