// A stand-in for the conference room, for tests only: it keeps the parts of the client's contract
// the wall relies on (participants in the order learned, publications by source, the room's
// events) and lets a test decide how connecting and device requests end.
import { EventEmitter } from 'events';
import {
  DisconnectReason,
  RoomEvent,
  Track,
  type Participant,
  type Room,
  type RoomOptions,
} from 'livekit-client';

/** Every attach and detach of every fake track, in order, for tests that check the order. */
export const mediaLog: string[] = [];

export class FakeTrack {
  readonly attached: HTMLMediaElement[] = [];
  attachCalls = 0;
  detachCalls = 0;
  /**
   * The device's track, only where a test gives it one (the AI's tests take a track's presence
   * as a live microphone); `countFrames` gives one that counts the frames it delivered.
   */
  mediaStreamTrack: MediaStreamTrack | undefined;
  restarts = 0;
  constructor(
    readonly sid: string,
    readonly kind: 'video' | 'audio' = 'video',
  ) {}
  attach(el: HTMLMediaElement): HTMLMediaElement {
    this.attachCalls += 1;
    this.attached.push(el);
    mediaLog.push(`attach ${this.sid}`);
    return el;
  }
  /** A device track that counts its frames, none yet. */
  countFrames(): void {
    this.mediaStreamTrack = { stats: { totalFrames: 0 } } as unknown as MediaStreamTrack;
  }
  /** Frames the device delivers from now on. */
  deliver(frames: number): void {
    (this.mediaStreamTrack as unknown as { stats: { totalFrames: number } }).stats.totalFrames +=
      frames;
  }
  /** The client's restart: the device hands out a new track. */
  async restartTrack(): Promise<void> {
    this.restarts += 1;
    this.countFrames();
  }
  detach(el?: HTMLMediaElement): HTMLMediaElement[] {
    this.detachCalls += 1;
    mediaLog.push(`detach ${this.sid}`);
    const gone = el ? this.attached.filter((a) => a === el) : [...this.attached];
    for (const g of gone) this.attached.splice(this.attached.indexOf(g), 1);
    return gone;
  }
}

export interface FakePublication {
  track?: FakeTrack;
  isMuted: boolean;
  trackSid: string;
}

export class FakeParticipant {
  name = '';
  isSpeaking = false;
  readonly pubs = new Map<Track.Source, FakePublication>();
  constructor(
    readonly identity: string,
    readonly isLocal = false,
  ) {}
  getTrackPublication(source: Track.Source): FakePublication | undefined {
    return this.pubs.get(source);
  }
  get isCameraEnabled(): boolean {
    const pub = this.pubs.get(Track.Source.Camera);
    return !!pub && !pub.isMuted;
  }
  get isMicrophoneEnabled(): boolean {
    const pub = this.pubs.get(Track.Source.Microphone);
    return !!pub && !pub.isMuted;
  }
  /** Publishes (or replaces) a track of the given source. */
  publish(source: Track.Source, sid: string, opts: { muted?: boolean; track?: boolean } = {}) {
    const kind = source === Track.Source.Microphone ? 'audio' : 'video';
    const pub: FakePublication = {
      trackSid: sid,
      isMuted: opts.muted ?? false,
      ...(opts.track === false ? {} : { track: new FakeTrack(sid, kind) }),
    };
    this.pubs.set(source, pub);
    return pub;
  }
  asParticipant(): Participant {
    return this as unknown as Participant;
  }
}

interface Deferred {
  promise: Promise<void>;
  resolve: () => void;
  reject: (err: unknown) => void;
}

function deferred(): Deferred {
  let resolve!: () => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Which devices this machine has, and whether the person allows them. */
export interface FakeDevices {
  camera: boolean;
  microphone: boolean;
}

export class FakeLocalParticipant extends FakeParticipant {
  devices: FakeDevices = { camera: true, microphone: true };
  /** Device requests made, in order: 'both', 'mic:on', 'cam:off'... */
  readonly requests: string[] = [];
  /** When set, device requests wait for this before answering. */
  gate: Deferred | null = null;

  constructor(identity: string) {
    super(identity, true);
  }

  async enableCameraAndMicrophone(): Promise<void> {
    this.requests.push('both');
    await this.gate?.promise;
    // The client asks for both at once: one missing device fails the whole request.
    if (!this.devices.camera || !this.devices.microphone)
      throw new Error('Requested device not found');
    this.publish(Track.Source.Camera, 'TR_cam_local');
    this.publish(Track.Source.Microphone, 'TR_mic_local');
  }

  setMicrophoneEnabled(on: boolean) {
    return this.toggle(Track.Source.Microphone, on, this.devices.microphone, 'mic');
  }

  setCameraEnabled(on: boolean) {
    return this.toggle(Track.Source.Camera, on, this.devices.camera, 'cam');
  }

  private async toggle(source: Track.Source, on: boolean, present: boolean, name: string) {
    this.requests.push(`${name}:${on ? 'on' : 'off'}`);
    await this.gate?.promise;
    const pub = this.pubs.get(source);
    if (pub) {
      pub.isMuted = !on;
      return undefined;
    }
    if (!on) return undefined;
    if (!present) throw new Error('Permission denied');
    this.publish(source, `TR_${name}_local`);
    return undefined;
  }
}

export class FakeRoom extends EventEmitter {
  readonly localParticipant: FakeLocalParticipant;
  readonly remoteParticipants = new Map<string, FakeParticipant>();
  readonly connecting = deferred();
  readonly connects: { url: string; token: string }[] = [];
  disconnects = 0;

  constructor(
    readonly options: Partial<RoomOptions>,
    identity = 'me',
  ) {
    super();
    this.localParticipant = new FakeLocalParticipant(identity);
  }

  connect(url: string, token: string): Promise<void> {
    this.connects.push({ url, token });
    return this.connecting.promise;
  }

  /** Refuses the connection the way the client does: Disconnected first, then the failure. */
  refuse(message: string) {
    this.emit(RoomEvent.Disconnected, DisconnectReason.UNKNOWN_REASON);
    this.connecting.reject(new Error(message));
  }

  async disconnect(): Promise<void> {
    this.disconnects += 1;
    this.emit(RoomEvent.Disconnected, DisconnectReason.CLIENT_INITIATED);
  }

  /** A remote participant joins (or is learned of) and the room says so. */
  join(identity: string, name = ''): FakeParticipant {
    const p = new FakeParticipant(identity);
    p.name = name;
    this.remoteParticipants.set(identity, p);
    this.emit(RoomEvent.ParticipantConnected, p);
    return p;
  }

  leave(identity: string) {
    const p = this.remoteParticipants.get(identity);
    this.remoteParticipants.delete(identity);
    this.emit(RoomEvent.ParticipantDisconnected, p);
  }

  asRoom(): Room {
    return this as unknown as Room;
  }
}

/** A factory that records every room it made, newest last. */
export function fakeRooms() {
  const made: FakeRoom[] = [];
  const create = (options: Partial<RoomOptions>) => {
    const room = new FakeRoom(options);
    made.push(room);
    return room.asRoom();
  };
  return { made, create };
}
