import {
  DisconnectReason,
  Room,
  RoomEvent,
  Track,
  type Participant,
  type RoomOptions,
} from 'livekit-client';
import { failureText } from '../lib/failure.ts';
import { realTimers, type Timers } from '../lib/timers.ts';

export type CallState = 'connecting' | 'connected' | 'reconnecting' | 'ended' | 'failed';

export interface VideoAccess {
  url: string;
  token: string;
}

/** The screen share on show: who shares, and the track itself. */
export interface ScreenShare {
  participant: Participant;
  track: Track;
}

/** What the call screen reads; a fresh object after every change. */
export interface Call {
  room: Room | null;
  state: CallState;
  version: number;
  participants: Participant[];
  screenShare: ScreenShare | null;
  micOn: boolean;
  camOn: boolean;
  setMic: (on: boolean) => void;
  setCam: (on: boolean) => void;
  error: string | null;
}

/** Adaptive stream and dynacast keep the wall's bandwidth to what is actually on screen. */
export const ROOM_OPTIONS: Partial<RoomOptions> = {
  adaptiveStream: true,
  dynacast: true,
  videoCaptureDefaults: { resolution: { width: 1280, height: 720, frameRate: 30 } },
};

/** Everything that changes what the wall shows: people, tracks, mutes, speakers. */
export const REDRAW_EVENTS = [
  RoomEvent.ParticipantConnected,
  RoomEvent.ParticipantDisconnected,
  RoomEvent.TrackSubscribed,
  RoomEvent.TrackUnsubscribed,
  RoomEvent.TrackMuted,
  RoomEvent.TrackUnmuted,
  RoomEvent.ActiveSpeakersChanged,
  RoomEvent.LocalTrackPublished,
  RoomEvent.LocalTrackUnpublished,
  RoomEvent.TrackPublished,
  RoomEvent.TrackUnpublished,
  RoomEvent.ParticipantNameChanged,
] as const;

const ENDED_REASONS: ReadonlySet<DisconnectReason | undefined> = new Set([
  DisconnectReason.CLIENT_INITIATED,
  DisconnectReason.ROOM_DELETED,
  DisconnectReason.PARTICIPANT_REMOVED,
]);

export type RoomFactory = (options: Partial<RoomOptions>) => Room;

const defaultFactory: RoomFactory = (options) => new Room(options);

/** Own participant first, then the others in the order the client learned of them. */
export function participantsOf(room: Room | null): Participant[] {
  if (!room) return [];
  return [room.localParticipant, ...room.remoteParticipants.values()];
}

/** Only the first live share is offered, even when several are published. */
export function screenShareOf(participants: readonly Participant[]): ScreenShare | null {
  for (const participant of participants) {
    const pub = participant.getTrackPublication(Track.Source.ScreenShare);
    if (pub?.track && !pub.isMuted) return { participant, track: pub.track };
  }
  return null;
}

interface Connection {
  room: Room;
  live: boolean;
  /** Until connect() settles, its own outcome decides between connected and failed. */
  joining: boolean;
  offRedraw: () => void;
  /** Stops the look at the camera after a reconnection, if one is waiting. */
  stopCameraCheck: () => void;
}

/**
 * How long the camera the client asks for again on a full reconnection may go without a frame
 * before it is asked for once more. The device can hand out a live track that never delivers
 * (seen with the engine's own capture when the old track was still closing), and the others
 * would then see initials instead of the room for the rest of the call.
 */
export const CAMERA_CHECK_MS = 4000;

/** Frames the camera track has produced so far, or null where the engine does not count them. */
function framesOf(track: MediaStreamTrack | undefined): number | null {
  const stats = (track as { stats?: { totalFrames?: unknown } } | undefined)?.stats;
  return typeof stats?.totalFrames === 'number' ? stats.totalFrames : null;
}

/**
 * The call's controller without any framework: one conference room at a time, the state it is
 * in, the redraw counter and the two device switches. Owners subscribe and read `snapshot()`.
 */
export class CallController {
  private conn: Connection | null = null;
  private state: CallState = 'connecting';
  private version = 0;
  private error: string | null = null;
  private micOn = true;
  private camOn = true;
  private current: Call;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly createRoom: RoomFactory = defaultFactory,
    private readonly timers: Timers = realTimers,
  ) {
    this.current = this.build();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): Call => this.current;

  /** Opens a connection for the given access; with none (or an empty part) nothing connects. */
  open(video: VideoAccess | null | undefined): void {
    this.close();
    if (!video?.url || !video.token) return;

    const room = this.createRoom(ROOM_OPTIONS);
    const conn: Connection = {
      room,
      live: true,
      joining: true,
      offRedraw: () => {},
      stopCameraCheck: () => {},
    };
    this.conn = conn;
    this.state = 'connecting';
    this.error = null;

    const redraw = () => {
      if (conn.live) this.bump();
    };
    for (const event of REDRAW_EVENTS) room.on(event, redraw);
    conn.offRedraw = () => {
      for (const event of REDRAW_EVENTS) room.off(event, redraw);
    };

    // A resume of the signal link alone is reported as SignalReconnecting; people see the same
    // thing either way, so both count as reconnecting.
    const reconnecting = () => this.move(conn, 'reconnecting');
    room.on(RoomEvent.Reconnecting, reconnecting);
    room.on(RoomEvent.SignalReconnecting, reconnecting);
    room.on(RoomEvent.Reconnected, () => {
      this.move(conn, 'connected');
      this.checkCamera(conn);
    });
    room.on(RoomEvent.Disconnected, (reason?: DisconnectReason) => {
      // A refused connect also reports Disconnected before connect() fails; the failure's own
      // message is the better answer, so the attempt decides.
      if (conn.joining) return;
      this.move(conn, ENDED_REASONS.has(reason) ? 'ended' : 'failed');
    });

    this.emit();
    void this.join(conn, video);
  }

  /** Leaves the current connection, if any; whatever it reports afterwards is ignored. */
  close(): void {
    const conn = this.conn;
    if (!conn) return;
    conn.live = false;
    conn.offRedraw();
    conn.stopCameraCheck();
    this.conn = null;
    void conn.room.disconnect().catch(() => {});
    this.emit();
  }

  setMic = (on: boolean): void => {
    this.micOn = on;
    this.emit();
    const conn = this.conn;
    if (!conn) return;
    conn.room.localParticipant.setMicrophoneEnabled(on).catch(() => {
      if (!conn.live) return;
      this.micOn = !on;
      this.emit();
    });
  };

  setCam = (on: boolean): void => {
    this.camOn = on;
    this.emit();
    const conn = this.conn;
    if (!conn) return;
    conn.room.localParticipant.setCameraEnabled(on).catch(() => {
      if (!conn.live) return;
      this.camOn = !on;
      this.emit();
    });
  };

  private async join(conn: Connection, video: VideoAccess): Promise<void> {
    try {
      await conn.room.connect(video.url, video.token);
    } catch (err) {
      conn.joining = false;
      if (!conn.live || this.isFinal()) return;
      this.error = failureText(err);
      this.state = 'failed';
      this.emit();
      return;
    }
    conn.joining = false;
    if (!conn.live) return;
    this.move(conn, 'connected');
    await this.publish(conn);
    if (!conn.live) return;
    this.bump();
  }

  /** One device request for both; a missing or refused device is not a failure of the call. */
  private async publish(conn: Connection): Promise<void> {
    const local = conn.room.localParticipant;
    try {
      if (this.micOn && this.camOn) {
        await local.enableCameraAndMicrophone();
      } else {
        // Someone switched a device off while the call was still connecting: publish only what
        // the switches say, so a microphone shown as off is never live.
        await Promise.all([
          this.micOn ? local.setMicrophoneEnabled(true) : undefined,
          this.camOn ? local.setCameraEnabled(true) : undefined,
        ]);
      }
    } catch {
      if (!conn.live) return;
      this.camOn = local.isCameraEnabled;
      this.micOn = local.isMicrophoneEnabled;
      this.emit();
    }
  }

  /** Asks once more for a camera that delivers no frame after a reconnection. */
  private checkCamera(conn: Connection): void {
    conn.stopCameraCheck();
    const pub = () => conn.room.localParticipant.getTrackPublication(Track.Source.Camera);
    const track = pub()?.track?.mediaStreamTrack;
    const before = framesOf(track);
    if (before === null) return;
    conn.stopCameraCheck = this.timers.after(CAMERA_CHECK_MS, () => {
      const now = pub();
      if (!conn.live || this.state !== 'connected' || !now?.track || now.isMuted) return;
      if (now.track.mediaStreamTrack !== track || framesOf(track) !== before) return;
      now.track.restartTrack().catch(() => {
        // The camera stays as it was; the person can still switch it off and on.
      });
    });
  }

  private isFinal(): boolean {
    return this.state === 'ended' || this.state === 'failed';
  }

  private move(conn: Connection, next: CallState): void {
    // "ended" and "failed" are final for a connection: nothing here brings it back.
    if (!conn.live || this.isFinal() || this.state === next) return;
    this.state = next;
    this.emit();
  }

  private bump(): void {
    this.version += 1;
    this.emit();
  }

  private build(): Call {
    const room = this.conn?.room ?? null;
    const participants = participantsOf(room);
    return {
      room,
      state: this.state,
      version: this.version,
      participants,
      screenShare: screenShareOf(participants),
      micOn: this.micOn,
      camOn: this.camOn,
      setMic: this.setMic,
      setCam: this.setCam,
      error: this.error,
    };
  }

  private emit(): void {
    this.current = this.build();
    for (const listener of [...this.listeners]) listener();
  }
}
