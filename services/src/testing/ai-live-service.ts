// The AI routes of services/src/testing/ai-service.ts with subtitle translation
// and AI Voice's pieces added, on the real tools (apertium, espeak-ng, ffmpeg).
import { AI, aiPath, base } from '@corvane/rooms';
import { beforeAll } from 'vitest';
import { LiveAi } from '../room/ai-live-routes.ts';
import { voiceAdminRoutes } from '../room/voice-admin.ts';
import { startAiService, type AiServiceUnderTest } from './ai-service.ts';

export interface LiveAiServiceUnderTest extends AiServiceUnderTest {
  live: LiveAi;
  /** A meeting of a fresh account that has AI (so its allowance is the test's own), with a guest screen. */
  ownMeeting(): Promise<{ code: string; host: string; guest: string; email: string }>;
  /** GET /voice/audio as `credential`: the status, the type and the bytes. */
  audio(
    credential: string,
    code: string,
    seq: number | string,
    to: string,
  ): Promise<{ status: number; type: string | null; bytes: Buffer }>;
}

let accounts = 0;

export function startLiveAiService(): LiveAiServiceUnderTest {
  const t = startAiService() as LiveAiServiceUnderTest;
  t.ownMeeting = async () => {
    accounts += 1;
    const email = `voice${accounts}@corvane.test`;
    await t.store.createAccount({
      email,
      password: 'corvane-demo',
      name: `Voice ${accounts}`,
      locale: 'en',
      workspace: 'Voice',
      plan: 'pro',
      ai: 1,
      minutes_cap: 600,
      call_minutes: 60,
    });
    return { ...(await t.meeting(await t.signIn(email))), email };
  };
  t.audio = async (credential, code, seq, to) => {
    const path = `${aiPath(base(credential), code, AI.voiceAudio)}?seq=${seq}&to=${to}`;
    const r = await t.api.client.send(path, { credential });
    return {
      status: r.status,
      type: r.headers.get('content-type'),
      bytes: Buffer.from(await r.arrayBuffer()),
    };
  };

  beforeAll(() => {
    t.live = new LiveAi({
      store: t.store,
      conference: {
        updateRoomMetadata: async (room: string, metadata: string) =>
          void t.raised.push({ room, metadata }),
      },
      log: () => {},
      now: () => t.clock,
    });
    for (const r of [
      ...t.live.routes('/v1/room', 'screen'),
      ...t.live.routes('/v1/me', 'account'),
      ...voiceAdminRoutes(t.store),
    ])
      t.room.addRoute(r);
  });
  return t;
}
