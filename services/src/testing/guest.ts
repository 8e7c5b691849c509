import { participantOf } from '@corvane/rooms';
import { dispose } from '@livekit/rtc-node';
import { RoomApi } from './api.ts';
import { BoardClient } from './board.ts';
import { LivekitParticipant, reasonName } from './livekit.ts';

export interface GuestOptions {
  apiBase: string;
  code: string;
  /** Join as this account (email and password); otherwise as a new screen enrolled with `mintCode`. */
  account?: { email: string; password: string };
  mintCode: () => Promise<string>;
  /** Stop after this many seconds; runs until `signal` aborts or the meeting ends otherwise. */
  seconds?: number;
  signal?: AbortSignal;
  log: (line: string) => void;
}

/**
 * A second participant for demonstrations: joins a meeting through the room
 * service, publishes a synthetic camera and microphone, and draws a stroke on
 * the board every few seconds, until stopped or until the meeting ends.
 */
export async function runGuest(o: GuestOptions): Promise<string> {
  const api = new RoomApi(o.apiBase);
  const credential = o.account
    ? await api.signIn(o.account.email, o.account.password)
    : (await api.enrol(await o.mintCode())).secret;
  const join = await api.join(credential, o.code);
  o.log(`joined "${join.title}" as ${join.role}`);
  const video = await LivekitParticipant.join(join.video);
  await video.publishCamera();
  await video.publishMicrophone();
  const by = participantOf(join.participantToken);
  const board = await BoardClient.open(join.board, by, {
    refreshTicket: async () => (await api.ticket(credential, o.code)).ticket,
  });
  o.log('publishing camera and microphone; drawing on the board');
  let n = 0;
  const timer = setInterval(() => {
    if (board.locked && join.role === 'guest') return;
    const y = 0.2 + ((n++ * 0.07) % 0.6);
    board.draw([0.6, y, 0.75, y + 0.03, 0.9, y], { color: n % 2 ? 'good' : 'mark' });
  }, 3000);
  try {
    const stopped = new Promise<string>((res) => {
      if (o.seconds) setTimeout(() => res('time is up'), o.seconds * 1000).unref();
      o.signal?.addEventListener('abort', () => res('stopped'));
    });
    return await Promise.race([
      stopped,
      video.disconnectReason.then((r) => `the call ended (${reasonName(r)})`),
    ]);
  } finally {
    clearInterval(timer);
    board.destroy();
    await video.leave().catch(() => {});
    await api.leave(credential, o.code).catch(() => {});
    await dispose();
  }
}
