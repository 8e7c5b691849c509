// One AI Notes session: streams a clone of the call's microphone to the
// speech service with keys from the room service, uploads finished sentences
// as numbered transcript segments, and builds live captions for its owner.
import { aiFetch } from '../../lib/api.ts';
import { realTimers, type Timers } from '../../lib/timers.ts';
import { SpeechClient, type AudioSource, type Recording } from '../speech/recording.ts';
import type { SpeechResult } from '../speech/wire.ts';
import { roomNotesApi, type NotesApi } from './api.ts';
import { CaptionBuilder, type Caption } from './captions.ts';
import { readKey, refusalMessage, settingsOf, toDetails } from './keys.ts';
import type { KeyResponse } from '@corvane/rooms';
import { meetingSequences, type SequenceCounters } from './sequence.ts';
import { TrackSource } from './trackSource.ts';
import { TranscriptBuffer, FLUSH_CHARS } from './transcript.ts';
import { UploadQueue } from './uploads.ts';

export type NotesStatus = 'connecting' | 'live' | 'paused' | 'error' | 'stopped';

export interface NotesSessionOptions {
  code: string;
  secret: string;
  /** The call's own microphone track; the session records a clone of it. */
  track: MediaStreamTrack;
  /** `detail` comes with "error" only. */
  onStatus(status: NotesStatus, detail?: string): void;
  /** The room service asked for AI Notes to stop; the session stops itself too. */
  onServerStop?(): void;
  /** Given only while subtitles are on; without it no captions are built. */
  onCaption?(caption: Caption): void;
}

/** What the session needs from around it; each has the program's own as default. */
export interface NotesPorts {
  api: NotesApi;
  speech: Pick<SpeechClient, 'createRecording'>;
  source(track: MediaStreamTrack): AudioSource;
  timers: Timers;
  now(): number;
  sequences: SequenceCounters;
}

export const FLUSH_TICK_MS = 5000;
/** How long `stop` waits for the speech service's last results. */
export const LAST_RESULTS_MS = 3000;
export const RECONNECT_ATTEMPTS = 5;

export class NotesSession {
  private readonly ports: NotesPorts;
  private readonly transcript = new TranscriptBuffer();
  private readonly captions: CaptionBuilder | null;
  private readonly uploads: UploadQueue;
  private recording: Recording | null = null;
  private started = false;
  private stopped = false;
  private pauseWanted = false;
  private notes = true;
  private stopFlushTimer: (() => void) | null = null;

  constructor(
    private readonly options: NotesSessionOptions,
    ports: Partial<NotesPorts> = {},
  ) {
    this.ports = {
      api: ports.api ?? roomNotesApi(aiFetch, options.secret, options.code),
      speech: ports.speech ?? new SpeechClient(),
      source: ports.source ?? ((track) => new TrackSource(track)),
      timers: ports.timers ?? realTimers,
      now: ports.now ?? (() => Date.now()),
      sequences: ports.sequences ?? meetingSequences,
    };
    const { onCaption } = options;
    this.captions = onCaption ? new CaptionBuilder(this.ports.timers, onCaption) : null;
    this.uploads = new UploadQueue(this.ports.api, this.ports.timers, {
      stopped: () => this.stopped,
      serverStop: () => {
        this.options.onServerStop?.();
        void this.stop();
      },
    });
  }

  /** Completes once the speech stream is set up (not connected); fails without a first key. */
  async start(): Promise<void> {
    if (this.started) throw new Error('This AI Notes session was started already.');
    this.started = true;
    // Stopped before it began: not even a key is asked for.
    if (this.stopped) return;
    this.report('connecting');
    const first = await this.fetchKey();
    this.notes = first.features?.notes ?? true;
    if (this.stopped) return;

    let firstKey: KeyResponse | null = first;
    const keys = async () => {
      const key = firstKey ?? (await this.fetchKey());
      firstKey = null;
      return toDetails(key);
    };
    // Reports may come while the recording is being made (a source that can't start).
    let made: Recording | null = null;
    const mine = () => (made === null ? !this.stopped : this.recording === made);
    const recording = this.ports.speech.createRecording({
      keys,
      settings: {
        ...settingsOf(first),
        autoReconnect: true,
        maxReconnectAttempts: RECONNECT_ATTEMPTS,
      },
      source: this.ports.source(this.options.track),
      onConnected: () => mine() && this.reportFlow(),
      onReconnected: () => mine() && this.reportFlow(),
      onReconnecting: () => mine() && this.report('connecting'),
      onStateChange: (state) => {
        // A mute that came before the stream was ready takes effect as soon as it is.
        if (state === 'recording' && this.pauseWanted && mine()) made?.pause();
      },
      onResult: (result) => mine() && this.onResult(result),
      onEndOfUtterance: () => {
        if (!mine()) return;
        this.flush();
        this.captions?.endSentence();
      },
      onError: (error) => {
        if (!this.stopped) this.report('error', error.message);
      },
    });
    made = recording;
    this.recording = recording;
    // Muted already: the recorder is paused before a single piece is held for the stream.
    if (this.pauseWanted) recording.pause();
    this.stopFlushTimer = this.ports.timers.every(FLUSH_TICK_MS, () => {
      if (this.transcript.isOld(this.ports.now())) this.flush();
    });
  }

  pause(): void {
    if (this.pauseWanted) return;
    this.pauseWanted = true;
    this.flush();
    this.recording?.pause();
    if (!this.stopped) this.report('paused');
  }

  resume(): void {
    if (!this.pauseWanted) return;
    this.pauseWanted = false;
    this.recording?.resume();
    if (!this.stopped) this.report('live');
  }

  /** Completes once the last words were handed to the upload. */
  async stop(): Promise<void> {
    if (this.stopped) return;
    this.stopped = true;
    this.stopFlushTimer?.();
    this.stopFlushTimer = null;
    const recording = this.recording;
    if (recording) await this.lastResults(recording);
    // What the service says after the wait is lost; its socket needn't stay open for it.
    recording?.cancel();
    this.recording = null;
    // Queued without a plain upload of its own, so that the keep-alive upload carries it.
    this.flush(false);
    this.captions?.endSentence();
    await this.uploads.upload(true);
    this.report('stopped');
  }

  // ---- keys ----

  private async fetchKey(): Promise<KeyResponse> {
    let answer;
    try {
      answer = await this.ports.api.key();
    } catch (failure) {
      throw new Error(`AI Notes couldn't start (no answer from Corvane).`, { cause: failure });
    }
    if (answer.status < 200 || answer.status > 299) throw new Error(refusalMessage(answer));
    return readKey(answer.body);
  }

  // ---- results ----

  private onResult(result: SpeechResult): void {
    this.captions?.add(result.tokens);
    if (!this.notes) return;
    this.transcript.add(result.tokens, this.ports.now());
    if (this.transcript.length > FLUSH_CHARS) this.flush();
  }

  private flush(upload = true): void {
    if (!this.notes) {
      this.transcript.clear();
      return;
    }
    const now = this.ports.now();
    const draft = this.transcript.take(now);
    if (!draft) return;
    this.uploads.push({ seq: this.ports.sequences.take(this.options.code), ...draft });
    if (upload) void this.uploads.upload();
  }

  // ---- helpers ----

  private async lastResults(recording: Recording): Promise<void> {
    let stopWait = () => {};
    const waited = new Promise<void>((done) => {
      stopWait = this.ports.timers.after(LAST_RESULTS_MS, done);
    });
    const ending = recording.stop();
    // A failure after the wait is over must not surface as an unhandled rejection.
    ending.catch(() => {});
    try {
      await Promise.race([ending, waited]);
    } catch {
      // A stream that fails while ending has nothing more to give.
    } finally {
      stopWait();
    }
  }

  private reportFlow(): void {
    this.report(this.pauseWanted ? 'paused' : 'live');
  }

  private report(status: NotesStatus, detail?: string): void {
    if (detail === undefined) this.options.onStatus(status);
    else this.options.onStatus(status, detail);
  }
}
