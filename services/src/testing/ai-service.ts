// The AI routes on the in-process room service of services/src/testing/room-service.ts,
// with a recorded conference room metadata and a speech address that tests set.
import { beforeAll } from 'vitest';
import type { RoomClient, TranscriptSegment } from '@corvane/rooms';
import { DEMO_PASSWORD } from '../core/demo.ts';
import { SpeechKeys } from '../core/speech-keys.ts';
import { aiAdminRoutes } from '../room/ai-admin.ts';
import { aiRoutes, type SpeechEndpoint } from '../room/ai-routes.ts';
import { KEYS, startRoomService, type RoomServiceUnderTest } from './room-service.ts';

export interface AiServiceUnderTest extends RoomServiceUnderTest {
  ai: RoomClient;
  keys: SpeechKeys;
  speech: SpeechEndpoint;
  /** Every metadata the service gave a conference room, in order. */
  raised: { room: string; metadata: string }[];
  signIn(email: string): Promise<string>;
  /** A meeting started by `host`, with a new screen of the Atlas room joined as its guest. */
  meeting(host: string): Promise<{ code: string; host: string; guest: string }>;
  /** A meeting of the AI-enabled demo account, with a guest screen. */
  mayaMeeting(): Promise<{ code: string; host: string; guest: string }>;
}

/** An account on a paid plan that does not include AI. */
export const NO_AI_EMAIL = 'lena@corvane.test';

export function startAiService(): AiServiceUnderTest {
  const t = startRoomService() as AiServiceUnderTest;
  t.raised = [];
  t.speech = { wsUrl: 'ws://127.0.0.1:8799/transcribe' };
  t.signIn = (email) => t.api.signIn(email, DEMO_PASSWORD);
  t.meeting = async (host) => {
    const code = await t.api.start(host);
    await t.api.join(host, code);
    const guest = await t.newScreen('Atlas');
    await t.api.join(guest, code);
    return { code, host, guest };
  };
  t.mayaMeeting = async () => t.meeting(await t.signIn('maya@corvane.test'));

  beforeAll(async () => {
    t.keys = new SpeechKeys(() => t.clock);
    const n = {
      store: t.store,
      conference: {
        updateRoomMetadata: async (room: string, metadata: string) =>
          void t.raised.push({ room, metadata }),
      },
      speechKeys: t.keys,
      speech: t.speech,
      participantKey: KEYS.participantKey,
      log: () => {},
    };
    for (const r of [
      ...aiRoutes(n, '/v1/room', 'screen'),
      ...aiRoutes(n, '/v1/me', 'account'),
      ...aiAdminRoutes(n),
    ])
      t.room.addRoute(r);
    t.ai = t.api.client;
    await t.store.createAccount({
      email: NO_AI_EMAIL,
      password: DEMO_PASSWORD,
      name: 'Lena Brandt',
      locale: 'en',
      workspace: 'Brandt',
      plan: 'pro',
      ai: 0,
      minutes_cap: 600,
      call_minutes: 60,
    });
  });
  return t;
}

/** A segment as a session makes it. */
export const segment = (
  seq: number,
  spokenAt: number,
  text = `words ${seq}`,
): TranscriptSegment => ({ seq, spokenAt, durationMs: 800, text, language: 'en' });
