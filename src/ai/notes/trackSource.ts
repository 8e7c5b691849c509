// The audio source of AI Notes: a recorder over a clone of the call's
// microphone track. The clone lives and dies with the capture, so stopping it
// never touches the track that the call publishes.
import type { AudioHandlers, AudioSource } from '../speech/recording.ts';
import {
  browserRecorders,
  type AudioRecorder,
  type RecordedPiece,
  type RecorderPlatform,
} from './recorder.ts';

export const NO_RECORDER_MESSAGE = "This browser can't record audio for AI Notes.";
export const OPUS_WEBM = 'audio/webm;codecs=opus';
/** How often the recorder hands over a piece. */
export const PIECE_MS = 120;

/** One recorder's output; once detached, nothing it still delivers goes anywhere. */
interface Output {
  recorder: AudioRecorder | null;
  attached: boolean;
  // Pieces are read one after another, so their bytes leave in the order they were made.
  reads: Promise<void>;
}

export class TrackSource implements AudioSource {
  private handlers: AudioHandlers | null = null;
  private clone: MediaStreamTrack | null = null;
  private output: Output | null = null;

  constructor(
    private readonly track: MediaStreamTrack,
    private readonly platform: RecorderPlatform = browserRecorders,
  ) {}

  /** Throws when the platform has no recorder or the recorder can't be opened. */
  start(handlers: AudioHandlers): void {
    if (!this.platform.available()) throw new Error(NO_RECORDER_MESSAGE);
    this.stop();
    this.handlers = handlers;
    this.clone = this.track.clone();
    try {
      this.open();
    } catch (failure) {
      this.stop();
      throw failure;
    }
  }

  stop(): void {
    this.closeOutput();
    this.clone?.stop();
    this.clone = null;
    this.handlers = null;
  }

  pause(): void {
    const recorder = this.output?.recorder;
    if (recorder?.state === 'recording') recorder.pause();
  }

  resume(): void {
    const recorder = this.output?.recorder;
    if (recorder?.state === 'paused') recorder.resume();
  }

  /** A new recorder on the same clone, so that the next bytes begin a fresh container. */
  restart(): void {
    if (!this.clone) return;
    this.closeOutput();
    try {
      this.open();
    } catch (failure) {
      this.handlers?.onError(failure);
    }
  }

  private open(): void {
    const clone = this.clone;
    if (!clone) return;
    const output: Output = { recorder: null, attached: true, reads: Promise.resolve() };
    const mimeType = this.platform.supports(OPUS_WEBM) ? OPUS_WEBM : undefined;
    output.recorder = this.platform.open(clone, mimeType, PIECE_MS, {
      data: (piece) => this.onPiece(output, piece),
      error: (failure) => {
        if (output.attached) this.handlers?.onError(failure);
      },
    });
    this.output = output;
  }

  private onPiece(output: Output, piece: RecordedPiece): void {
    if (!output.attached || piece.size === 0) return;
    output.reads = output.reads.then(async () => {
      let bytes: ArrayBuffer;
      try {
        bytes = await piece.arrayBuffer();
      } catch (failure) {
        if (output.attached) this.handlers?.onError(failure);
        return;
      }
      if (output.attached && bytes.byteLength > 0) this.handlers?.onData(new Uint8Array(bytes));
    });
  }

  /** Detaches first: the piece a stopping recorder hands over belongs to the old container. */
  private closeOutput(): void {
    const output = this.output;
    this.output = null;
    if (!output) return;
    output.attached = false;
    if (output.recorder && output.recorder.state !== 'inactive') output.recorder.stop();
  }
}
