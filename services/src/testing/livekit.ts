import {
  AudioFrame,
  AudioSource,
  DisconnectReason,
  LocalAudioTrack,
  LocalVideoTrack,
  Room,
  RoomEvent,
  TrackPublishOptions,
  TrackKind,
  TrackSource,
  VideoBufferType,
  VideoFrame,
  VideoSource,
  VideoStream,
  type LocalTrackPublication,
  type RemoteParticipant,
} from '@livekit/rtc-node';
import { LocalTrackMuteRequest } from '@livekit/rtc-ffi-bindings';

export { DisconnectReason };

type Kind = 'camera' | 'microphone' | 'screen';

interface Published {
  publication: LocalTrackPublication;
  track: LocalVideoTrack | LocalAudioTrack;
  timer: ReturnType<typeof setInterval>;
  close: () => Promise<void>;
}

/** The native client's request channel; the mute request is not wrapped by the SDK. */
interface FfiLike {
  request(req: unknown): unknown;
}

const SAMPLE_RATE = 48_000;

/**
 * A second participant in a call, from Node: joins a LiveKit room with the
 * `video` member of a join result, publishes synthetic camera, microphone and
 * screen-share tracks, mutes them, sends data messages and leaves. It records
 * why it was disconnected, so tests can see ROOM_DELETED or PARTICIPANT_REMOVED.
 */
export class LivekitParticipant {
  readonly room = new Room();
  private readonly published = new Map<Kind, Published>();
  private disconnected: ((reason: DisconnectReason) => void) | undefined;
  /** Resolves with the reason once the server or this side ends the connection. */
  readonly disconnectReason: Promise<DisconnectReason>;
  /** Video frames received so far, by sender identity (all of its video tracks together). */
  readonly videoFrames = new Map<string, number>();
  /** Data messages received: topic, text and sender identity. */
  readonly received: { topic: string | undefined; text: string; from: string | undefined }[] = [];

  constructor() {
    this.disconnectReason = new Promise((res) => (this.disconnected = res));
    this.room.on(RoomEvent.Disconnected, (reason) => this.disconnected?.(reason));
    this.room.on(RoomEvent.TrackSubscribed, (track, _publication, participant) => {
      if (track.kind !== TrackKind.KIND_VIDEO) return;
      const from = participant.identity;
      void (async () => {
        try {
          for await (const _frame of new VideoStream(track)) {
            this.videoFrames.set(from, (this.videoFrames.get(from) ?? 0) + 1);
          }
        } catch {
          // the track ended
        }
      })();
    });
    this.room.on(RoomEvent.DataReceived, (payload, participant, _kind, topic) => {
      this.received.push({
        topic,
        text: new TextDecoder().decode(payload),
        from: participant?.identity,
      });
    });
  }

  static async join(video: { url: string; token: string }): Promise<LivekitParticipant> {
    const p = new LivekitParticipant();
    await p.room.connect(video.url, video.token, { autoSubscribe: true, dynacast: false });
    return p;
  }

  get identity(): string {
    return this.room.localParticipant?.identity ?? '';
  }

  remoteIdentities(): string[] {
    return [...this.room.remoteParticipants.values()].map((r: RemoteParticipant) => r.identity);
  }

  /** What a remote participant publishes, as this participant sees it: source name and mute. */
  remoteTracks(identity: string): { source: string; muted: boolean }[] {
    const r = this.room.remoteParticipants.get(identity);
    if (!r) return [];
    return [...r.trackPublications.values()]
      .map((p) => ({ source: TrackSource[p.source ?? 0] ?? 'unknown', muted: p.muted === true }))
      .sort((a, b) => a.source.localeCompare(b.source));
  }

  /** Waits until a remote participant (any, or the named one) is in the room. */
  async waitForRemote(identity?: string, timeoutMs = 10_000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      const ids = this.remoteIdentities();
      if (identity ? ids.includes(identity) : ids.length > 0) return;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`no remote participant ${identity ?? ''} within ${timeoutMs} ms`);
  }

  /** Publishes a moving colour pattern as camera (or as screen share). */
  async publishVideo(
    kind: 'camera' | 'screen' = 'camera',
    width = 320,
    height = 180,
    fps = 15,
  ): Promise<LocalTrackPublication> {
    await this.unpublish(kind);
    const source = new VideoSource(width, height);
    const track = LocalVideoTrack.createVideoTrack(kind, source);
    const publication = await this.localParticipant().publishTrack(
      track,
      new TrackPublishOptions({
        source: kind === 'screen' ? TrackSource.SOURCE_SCREENSHARE : TrackSource.SOURCE_CAMERA,
      }),
    );
    let n = 0;
    const data = new Uint8Array(width * height * 4);
    const timer = setInterval(() => {
      n++;
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const i = (y * width + x) * 4;
          data[i] = (x + n * 4) & 255;
          data[i + 1] = (y * 2) & 255;
          data[i + 2] = kind === 'screen' ? 200 : (n * 3) & 255;
          data[i + 3] = 255;
        }
      }
      source.captureFrame(new VideoFrame(data, width, height, VideoBufferType.RGBA));
    }, 1000 / fps);
    this.published.set(kind, { publication, track, timer, close: () => track.close() });
    return publication;
  }

  /** Publishes a quiet 440 Hz tone as the microphone. */
  async publishMicrophone(): Promise<LocalTrackPublication> {
    await this.unpublish('microphone');
    const source = new AudioSource(SAMPLE_RATE, 1);
    const track = LocalAudioTrack.createAudioTrack('microphone', source);
    const publication = await this.localParticipant().publishTrack(
      track,
      new TrackPublishOptions({ source: TrackSource.SOURCE_MICROPHONE }),
    );
    const perFrame = SAMPLE_RATE / 50; // 20 ms
    let t = 0;
    const timer = setInterval(() => {
      const frame = AudioFrame.create(SAMPLE_RATE, 1, perFrame);
      for (let i = 0; i < perFrame; i++, t++) {
        frame.data[i] = Math.round(Math.sin((2 * Math.PI * 440 * t) / SAMPLE_RATE) * 3000);
      }
      source.captureFrame(frame).catch(() => {});
    }, 20);
    this.published.set('microphone', { publication, track, timer, close: () => track.close() });
    return publication;
  }

  publishCamera(): Promise<LocalTrackPublication> {
    return this.publishVideo('camera');
  }

  publishScreenShare(): Promise<LocalTrackPublication> {
    return this.publishVideo('screen', 640, 360, 5);
  }

  /** Mutes or unmutes a published track; others see TrackMuted / TrackUnmuted. */
  setMuted(kind: Kind, muted: boolean): void {
    const p = this.published.get(kind);
    if (!p) throw new Error(`nothing published as ${kind}`);
    const ffi = (globalThis as unknown as { _ffiClientInstance?: FfiLike })._ffiClientInstance;
    if (!ffi) throw new Error('the LiveKit client is not running');
    ffi.request({
      message: {
        case: 'localTrackMute',
        value: new LocalTrackMuteRequest({ trackHandle: p.track.ffi_handle.handle, mute: muted }),
      },
    });
  }

  async unpublish(kind: Kind): Promise<void> {
    const p = this.published.get(kind);
    if (!p) return;
    this.published.delete(kind);
    clearInterval(p.timer);
    if (p.publication.sid && this.room.isConnected) {
      await this.localParticipant()
        .unpublishTrack(p.publication.sid)
        .catch(() => {});
    }
    await p.close().catch(() => {});
  }

  /** Sends a data message (reliable) on a topic, as the call's captions and voice use. */
  async sendData(text: string, topic?: string): Promise<void> {
    await this.localParticipant().publishData(new TextEncoder().encode(text), {
      reliable: true,
      topic,
    });
  }

  /** Leaves the room and stops every synthetic track. */
  async leave(): Promise<void> {
    for (const kind of [...this.published.keys()]) await this.unpublish(kind);
    if (this.room.isConnected) await this.room.disconnect();
  }

  private localParticipant() {
    const lp = this.room.localParticipant;
    if (!lp) throw new Error('not connected');
    return lp;
  }
}

/** Name of a disconnect reason, e.g. "ROOM_DELETED". */
export function reasonName(reason: DisconnectReason): string {
  return DisconnectReason[reason] ?? String(reason);
}
