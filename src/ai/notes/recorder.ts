// The platform's audio recorder behind a small interface, so that the track
// source can be driven by a fake in tests. The browser's MediaRecorder is the
// default.

/** One encoded piece as the recorder delivers it; a Blob is one. */
export interface RecordedPiece {
  readonly size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface RecorderEvents {
  data(piece: RecordedPiece): void;
  error(failure: unknown): void;
}

export type RecorderState = 'inactive' | 'recording' | 'paused';

/** A recorder opened on one track, already started. */
export interface AudioRecorder {
  readonly state: RecorderState;
  stop(): void;
  pause(): void;
  resume(): void;
}

export interface RecorderPlatform {
  /** False when this platform can't record audio at all. */
  available(): boolean;
  supports(mimeType: string): boolean;
  /** Opens and starts a recorder delivering a piece every `sliceMs`; may throw. */
  open(
    track: MediaStreamTrack,
    mimeType: string | undefined,
    sliceMs: number,
    on: RecorderEvents,
  ): AudioRecorder;
}

export const browserRecorders: RecorderPlatform = {
  available: () => typeof MediaRecorder !== 'undefined' && typeof MediaStream !== 'undefined',
  supports: (mimeType) => MediaRecorder.isTypeSupported(mimeType),
  open(track, mimeType, sliceMs, on) {
    const recorder = new MediaRecorder(
      new MediaStream([track]),
      mimeType === undefined ? undefined : { mimeType },
    );
    recorder.ondataavailable = (event) => on.data(event.data);
    recorder.onerror = (event) => on.error('error' in event ? event.error : event);
    recorder.start(sliceMs);
    return recorder;
  },
};
