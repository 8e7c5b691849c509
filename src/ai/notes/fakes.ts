// Stand-ins for the microphone track, the platform's recorder and the room
// service's notes routes in unit tests; each records what it was asked.
import type { NotesAnswer, NotesApi } from './api.ts';
import type { KeyResponse, SegmentBatch } from '@corvane/rooms';
import type {
  AudioRecorder,
  RecordedPiece,
  RecorderEvents,
  RecorderPlatform,
  RecorderState,
} from './recorder.ts';

export class FakeTrack {
  readonly clones: FakeTrack[] = [];
  stopped = false;

  clone(): FakeTrack {
    const clone = new FakeTrack();
    this.clones.push(clone);
    return clone;
  }
  stop(): void {
    this.stopped = true;
  }
  /** The fake as the platform's track type; only `clone` and `stop` are ever used. */
  get asTrack(): MediaStreamTrack {
    return this as unknown as MediaStreamTrack;
  }
}

/** A piece whose bytes are `bytes`; a Blob, as the browser's recorder delivers. */
export const blob = (...bytes: number[]): RecordedPiece => new Blob([new Uint8Array(bytes)]);

export const brokenPiece: RecordedPiece = {
  size: 3,
  arrayBuffer: () => Promise.reject(new Error('The piece could not be read.')),
};

export class FakeRecorder implements AudioRecorder {
  state: RecorderState = 'recording';
  readonly calls: string[] = [];

  constructor(
    readonly track: FakeTrack,
    readonly mimeType: string | undefined,
    readonly sliceMs: number,
    private readonly on: RecorderEvents,
  ) {}

  deliver(piece: RecordedPiece): void {
    this.on.data(piece);
  }
  fail(failure: unknown): void {
    this.on.error(failure);
  }
  /** Like the browser's, it hands over one last piece as it stops. */
  stop(): void {
    this.calls.push('stop');
    this.state = 'inactive';
    this.on.data(blob(0xee));
  }
  pause(): void {
    this.calls.push('pause');
    this.state = 'paused';
  }
  resume(): void {
    this.calls.push('resume');
    this.state = 'recording';
  }
}

export function fakeRecorders(options: { available?: boolean; opus?: boolean } = {}) {
  const made: FakeRecorder[] = [];
  const platform: RecorderPlatform = {
    available: () => options.available ?? true,
    supports: (mimeType) => (options.opus ?? true) && mimeType === 'audio/webm;codecs=opus',
    open(track, mimeType, sliceMs, on) {
      const recorder = new FakeRecorder(track as unknown as FakeTrack, mimeType, sliceMs, on);
      made.push(recorder);
      return recorder;
    },
  };
  return {
    made,
    platform,
    get last(): FakeRecorder {
      const recorder = made.at(-1);
      if (!recorder) throw new Error('No recorder was opened.');
      return recorder;
    },
  };
}

/** A key answer for key number `n`, with the features given. */
export const keyResponse = (n: number, features?: KeyResponse['features']): KeyResponse => ({
  apiKey: `temp-key-${n}`,
  wsUrl: 'wss://speech.example.test/transcribe-websocket',
  apiDomain: 'https://speech.example.test',
  model: 'stt-rt-v3',
  region: 'eu',
  until: '2026-12-16T15:00:00Z',
  languageHints: ['en', 'de'],
  ...(features ? { features } : {}),
});

interface PendingUpload {
  batch: SegmentBatch;
  keepalive: boolean;
  answer(status: number, body?: unknown): void;
  lose(): void;
}

/**
 * The notes routes. Keys are answered by `keyAnswer` (by default a fresh key
 * each time); uploads wait until the test answers them.
 */
export class FakeNotesApi implements NotesApi {
  keyCalls = 0;
  keyAnswer: (n: number) => Promise<NotesAnswer> = async (n) => ({
    status: 200,
    body: keyResponse(n),
  });
  readonly uploads: PendingUpload[] = [];

  key(): Promise<NotesAnswer> {
    this.keyCalls += 1;
    return this.keyAnswer(this.keyCalls);
  }

  segments(batch: SegmentBatch, { keepalive }: { keepalive: boolean }): Promise<NotesAnswer> {
    return new Promise((resolve, reject) => {
      this.uploads.push({
        batch: structuredClone(batch),
        keepalive,
        answer: (status, body = {}) => resolve({ status, body }),
        lose: () => reject(new TypeError('Failed to fetch')),
      });
    });
  }

  get lastUpload(): PendingUpload {
    const upload = this.uploads.at(-1);
    if (!upload) throw new Error('Nothing was uploaded.');
    return upload;
  }

  /** The numbers of every batch sent so far, one list per upload. */
  get sentSeqs(): number[][] {
    return this.uploads.map((u) => u.batch.segments.map((s) => s.seq));
  }
}
