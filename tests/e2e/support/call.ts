// What the call wall's end-to-end files share: credentials made through the room service,
// pages of the built interface signed in with them, and conference participants in Node that
// publish a camera or a shared screen.
import { randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import {
  AudioFrame,
  AudioSource,
  LocalAudioTrack,
  LocalVideoTrack,
  Room,
  TrackPublishOptions,
  TrackSource,
  VideoBufferType,
  VideoFrame,
  VideoSource,
  type LocalTrackPublication,
} from '@livekit/rtc-node';
import { createRoomClient, type JoinResult } from '@corvane/rooms';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { storeCredential } from './browser.ts';

/**
 * The room service as these tests call it: the shared client, with a refusal
 * failing the test with its path, status and body as they came.
 */
function rooms(apiBase: string) {
  return createRoomClient(apiBase, {
    refusal: ({ path, status, text }) => new Error(`${path}: ${status} ${text}`),
  });
}

/** Enrols a new screen with a freshly minted code; its secret. */
export async function enrolScreen(
  apiBase: string,
  mintCode: () => { code: string },
): Promise<string> {
  const { code } = mintCode();
  const out = await rooms(apiBase).enrol({
    code,
    installId: randomBytes(16).toString('hex'),
    platform: 'linux',
    appVersion: '0.3.0',
  });
  return out.secret;
}

/** Signs a demo account in; its credential ("acct:" + token). */
export function signIn(apiBase: string, email: string, password: string): Promise<string> {
  return rooms(apiBase).signIn({ email, password, platform: 'linux', appVersion: '0.3.0' });
}

export function joinMeeting(apiBase: string, credential: string, code: string) {
  return rooms(apiBase).join(credential, code);
}

/** A page of the built interface already holding a credential, as a set-up screen would. */
export async function openSignedIn(
  browser: Browser,
  siteUrl: string,
  credential: string,
  viewport = { width: 1600, height: 900 },
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport });
  await storeCredential(context, credential);
  const page = await context.newPage();
  await page.goto(siteUrl);
  return { context, page };
}

/** A participant in Node that publishes moving pictures as a camera or a shared screen. */
export class VideoParticipant {
  readonly room = new Room();
  private timers = new Set<ReturnType<typeof setInterval>>();

  async connect(join: Pick<JoinResult, 'video'>): Promise<this> {
    await this.room.connect(join.video.url, join.video.token, {
      autoSubscribe: false,
      dynacast: false,
    });
    return this;
  }

  get identity(): string {
    return this.room.localParticipant?.identity ?? '';
  }

  /** Publishes a track fed at `fps` with frames whose colour drifts, so encoders have work. */
  async publish(source: 'camera' | 'screen', width = 640, height = 360, fps = 15) {
    const video = new VideoSource(width, height);
    const track = LocalVideoTrack.createVideoTrack(source, video);
    const options = new TrackPublishOptions({
      source: source === 'camera' ? TrackSource.SOURCE_CAMERA : TrackSource.SOURCE_SCREENSHARE,
      simulcast: false,
    });
    const data = new Uint8Array(width * height * 4);
    let n = 0;
    const push = () => {
      n += 1;
      const shade = (n * 7) % 255;
      for (let i = 0; i < data.length; i += 4) {
        data[i] = shade;
        data[i + 1] = (i / 4 / width) % 255;
        data[i + 2] = 255 - shade;
        data[i + 3] = 255;
      }
      video.captureFrame(new VideoFrame(data, width, height, VideoBufferType.RGBA));
    };
    push();
    const timer = setInterval(push, Math.round(1000 / fps));
    this.timers.add(timer);
    const pub: LocalTrackPublication = await this.room.localParticipant!.publishTrack(
      track,
      options,
    );
    return {
      sid: pub.sid ?? '',
      stop: async () => {
        clearInterval(timer);
        this.timers.delete(timer);
        await this.room.localParticipant!.unpublishTrack(pub.sid!);
      },
    };
  }

  /**
   * Publishes a microphone that talks in bursts: a tone for a while, then silence, in turns of
   * `minMs` to `maxMs`, so the server keeps changing who speaks.
   */
  async talk(minMs = 300, maxMs = 1200) {
    const rate = 48_000;
    const chunk = rate / 50;
    const audio = new AudioSource(rate, 1);
    const track = LocalAudioTrack.createAudioTrack('microphone', audio);
    await this.room.localParticipant!.publishTrack(
      track,
      new TrackPublishOptions({ source: TrackSource.SOURCE_MICROPHONE }),
    );
    let speaking = false;
    let switchAt = Date.now();
    let phase = 0;
    const timer = setInterval(() => {
      const now = Date.now();
      if (now >= switchAt) {
        speaking = !speaking;
        switchAt = now + minMs + Math.random() * (maxMs - minMs);
      }
      const data = new Int16Array(chunk);
      if (speaking) {
        for (let i = 0; i < chunk; i += 1) {
          data[i] = Math.round(Math.sin(phase) * 20_000);
          phase += (2 * Math.PI * 240) / rate;
        }
      }
      void audio.captureFrame(new AudioFrame(data, rate, 1, chunk)).catch(() => {});
    }, 20);
    this.timers.add(timer);
  }

  async leave() {
    for (const t of this.timers) clearInterval(t);
    this.timers.clear();
    await this.room.disconnect();
  }
}

/**
 * A WAV file of a steady, loud tone for Chromium's fake microphone: its own fake sound is a
 * short beep once a second, too little for the server to call anyone a speaker.
 */
export function writeToneWav(path: string, seconds = 10, rate = 48_000): string {
  const samples = seconds * rate;
  const buf = Buffer.alloc(44 + samples * 2);
  buf.write('RIFF', 0);
  buf.writeUInt32LE(36 + samples * 2, 4);
  buf.write('WAVE', 8);
  buf.write('fmt ', 12);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * 2, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write('data', 36);
  buf.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) {
    const v =
      Math.sin((2 * Math.PI * 220 * i) / rate) * 0.6 +
      Math.sin((2 * Math.PI * 330 * i) / rate) * 0.3;
    buf.writeInt16LE(Math.round(v * 32767 * 0.9), 44 + i * 2);
  }
  writeFileSync(path, buf);
  return path;
}
