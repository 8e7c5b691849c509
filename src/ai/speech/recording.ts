// The speech client: one recording streams an audio source to the speech
// service, reconnects it through passing trouble, and reports what it hears.
import {
  browserSocket,
  realTimers,
  type AudioBytes,
  type OpenSocket,
  type SpeechSocket,
  type Timers,
} from './ports.ts';
import {
  END_FRAME,
  FINALIZE_FRAME,
  KEEPALIVE_FRAME,
  KEEPALIVE_MS,
  KEY_PROTOCOL,
  MAX_HELD,
  OPEN_LIMIT_MS,
  PASSING_CODES,
  configFrame,
  readMessage,
  reconnectWaitMs,
  type RecognitionSettings,
  type SpeechResult,
} from './wire.ts';

/** What the key provider answers for each connection. */
export interface ConnectionDetails {
  /** A temporary key, good for one connection. */
  apiKey: string;
  wsUrl: string;
  /** The service's REST address; the live stream doesn't use it. */
  apiDomain: string;
  region?: 'eu';
}

/** Asked once per connection; a rejection ends the recording. */
export type KeyProvider = () => Promise<ConnectionDetails>;

export interface AudioHandlers {
  /** The bytes of one encoded piece. */
  onData(bytes: AudioBytes): void;
  onError(failure: unknown): void;
}

/** The encoder of the microphone. `restart` begins a new container, header first. */
export interface AudioSource {
  start(handlers: AudioHandlers): void;
  stop(): void;
  pause(): void;
  resume(): void;
  restart(): void;
}

export type RecordingState =
  | 'idle'
  | 'starting'
  | 'connecting'
  | 'recording'
  | 'paused'
  | 'reconnecting'
  | 'stopping'
  | 'stopped'
  | 'canceled'
  | 'error';

/** A failure that ended a recording; `code` is the service's error code when it sent one. */
export class SpeechError extends Error {
  constructor(
    message: string,
    readonly code: number | null = null,
  ) {
    super(message);
    this.name = 'SpeechError';
  }
}

export interface RecordingReports {
  onResult?(result: SpeechResult): void;
  /** Comes right after the result that ended the utterance. */
  onEndOfUtterance?(): void;
  /** The stream is open; again after every reconnection. */
  onConnected?(): void;
  onStateChange?(state: RecordingState, previous: RecordingState): void;
  onReconnecting?(attempt: number, waitMs: number): void;
  onReconnected?(): void;
  onError?(error: SpeechError): void;
}

export interface RecordingOptions extends RecordingReports {
  keys: KeyProvider;
  settings: RecognitionSettings;
  source: AudioSource;
}

export interface Recording {
  readonly state: RecordingState;
  pause(): void;
  resume(): void;
  /** Completes once the service has sent its last results (at once when no stream is open). */
  stop(): Promise<void>;
  /** Ends everything now, without waiting for the service; a pending `stop` completes. */
  cancel(): void;
}

export interface SpeechPorts {
  timers: Timers;
  openSocket: OpenSocket;
}

export class SpeechClient {
  private readonly ports: SpeechPorts;

  constructor(ports: Partial<SpeechPorts> = {}) {
    this.ports = { timers: realTimers, openSocket: browserSocket, ...ports };
  }

  /** The recording starts at once. */
  createRecording(options: RecordingOptions): Recording {
    return new StreamRecording(options, this.ports);
  }
}

const messageOf = (failure: unknown, fallback: string): string =>
  failure instanceof Error && failure.message ? failure.message : fallback;

const DEFAULT_ATTEMPTS = 5;
const ENDED: ReadonlySet<RecordingState> = new Set(['stopped', 'canceled', 'error']);

interface Connection {
  socket: SpeechSocket | null;
  open: boolean;
  stopOpenLimit: () => void;
}

class StreamRecording implements Recording {
  state: RecordingState = 'idle';

  private readonly timers: Timers;
  private readonly openSocket: OpenSocket;
  private conn: Connection | null = null;
  // Raised whenever a key on its way must be ignored when it lands.
  private ticket = 0;
  // Reconnections in a row; a reconnection whose stream opened ends the row.
  private attempt = 0;
  private reconnecting = false;
  private held: AudioBytes[] = [];
  private sourceRunning = false;
  // Wanted by the owner, whether or not a stream is open to apply it to.
  private pauseWanted = false;
  // Set when trouble came while paused: the source is restarted only once the
  // new stream is open, so that a paused recorder isn't woken for nothing.
  private restartOnOpen = false;
  private stopKeepalive: (() => void) | null = null;
  private stopWait: (() => void) | null = null;
  private stopping: { done: Promise<void>; resolve(): void; reject(e: SpeechError): void } | null =
    null;

  constructor(
    private readonly options: RecordingOptions,
    ports: SpeechPorts,
  ) {
    this.timers = ports.timers;
    this.openSocket = ports.openSocket;
    this.begin();
  }

  pause(): void {
    if (this.pauseWanted || this.over()) return;
    this.pauseWanted = true;
    if (this.sourceRunning) this.options.source.pause();
    if (this.state === 'recording') this.enterPause();
  }

  resume(): void {
    if (!this.pauseWanted || this.over()) return;
    this.pauseWanted = false;
    if (this.sourceRunning) this.options.source.resume();
    if (this.state !== 'paused') return;
    this.clearKeepalive();
    // Pieces the recorder made while paused belong to the same container; they go first.
    this.sendHeld();
    this.setState('recording');
  }

  stop(): Promise<void> {
    if (this.stopping) return this.stopping.done;
    if (ENDED.has(this.state)) return Promise.resolve();
    this.stopSource();
    this.clearKeepalive();
    this.clearWait();
    this.ticket += 1;
    const conn = this.conn;
    if (!conn?.open || !conn.socket) {
      // Nothing has been recognised on a stream that never opened: no results to wait for.
      this.closeConn();
      this.held = [];
      this.setState('stopped');
      return Promise.resolve();
    }
    let resolve!: () => void;
    let reject!: (e: SpeechError) => void;
    const done = new Promise<void>((ok, fail) => {
      resolve = ok;
      reject = fail;
    });
    this.stopping = { done, resolve, reject };
    conn.socket.send(END_FRAME);
    this.setState('stopping');
    return done;
  }

  cancel(): void {
    if (ENDED.has(this.state)) return;
    this.end();
    this.setState('canceled');
    this.stopping?.resolve();
    this.stopping = null;
  }

  // ---- start and connections ----

  private begin(): void {
    this.setState('starting');
    // Running before the call, so that a piece delivered during `start` is kept.
    this.sourceRunning = true;
    try {
      this.options.source.start({
        onData: (bytes) => this.onAudio(bytes),
        onError: (failure) => this.onSourceError(failure),
      });
    } catch (failure) {
      this.sourceRunning = false;
      this.fail(new SpeechError(messageOf(failure, "The microphone can't be recorded.")));
      return;
    }
    void this.connect();
  }

  private async connect(): Promise<void> {
    this.stopWait = null;
    const ticket = ++this.ticket;
    let details: ConnectionDetails;
    try {
      details = await this.options.keys();
    } catch (failure) {
      if (ticket === this.ticket && !this.over()) {
        this.fail(new SpeechError(messageOf(failure, "The speech key couldn't be had.")));
      }
      return;
    }
    if (ticket !== this.ticket || this.over()) return;
    if (this.state === 'starting') this.setState('connecting');

    const conn: Connection = { socket: null, open: false, stopOpenLimit: () => {} };
    this.conn = conn;
    const live = () => this.conn === conn;
    try {
      conn.socket = this.openSocket(details.wsUrl, [KEY_PROTOCOL, details.apiKey], {
        open: () => live() && this.onOpen(conn),
        message: (data) => live() && this.onMessage(data),
        error: () => live() && this.trouble('The connection to the speech service failed.'),
        close: () => live() && this.trouble('The speech service closed the connection.'),
      });
    } catch {
      // The platform's own words may quote the protocols, and with them the key.
      this.trouble("The connection to the speech service couldn't be opened.");
      return;
    }
    if (!live()) return;
    conn.stopOpenLimit = this.timers.after(OPEN_LIMIT_MS, () => {
      if (live()) this.trouble("The speech service didn't answer in time.");
    });
  }

  private onOpen(conn: Connection): void {
    if (conn.open || !conn.socket) return;
    conn.stopOpenLimit();
    conn.open = true;
    const reconnected = this.reconnecting;
    this.reconnecting = false;
    // A stream that opened is a successful attempt: trouble after it starts a
    // new run of attempts with the short wait.
    this.attempt = 0;
    const { source, settings } = this.options;
    if (this.restartOnOpen) {
      this.restartOnOpen = false;
      this.held = [];
      source.restart();
      if (this.pauseWanted) source.pause();
    }
    conn.socket.send(configFrame(settings));
    this.sendHeld();
    if (this.pauseWanted) this.enterPause();
    else this.setState('recording');
    this.options.onConnected?.();
    if (reconnected) this.options.onReconnected?.();
  }

  private onMessage(data: unknown): void {
    if (typeof data !== 'string') return;
    const message = readMessage(data);
    if (!message) return;
    if (message.kind === 'error') {
      if (PASSING_CODES.has(message.code)) this.trouble(message.message, message.code);
      else this.fail(new SpeechError(message.message, message.code));
      return;
    }
    this.options.onResult?.(message.result);
    if (message.endOfUtterance) this.options.onEndOfUtterance?.();
    if (message.result.finished && this.stopping && this.state === 'stopping') {
      this.closeConn();
      this.setState('stopped');
      this.stopping.resolve();
      this.stopping = null;
    }
  }

  /** Passing trouble: reconnect while attempts are left, else end with an error. */
  private trouble(message: string, code: number | null = null): void {
    if (ENDED.has(this.state)) return;
    if (this.state === 'stopping') {
      // Ending anyway: nothing left to reconnect for.
      this.fail(new SpeechError(message, code));
      return;
    }
    const { settings } = this.options;
    const limit = settings.maxReconnectAttempts ?? DEFAULT_ATTEMPTS;
    if (settings.autoReconnect === false || this.attempt >= limit) {
      this.fail(new SpeechError(message, code));
      return;
    }
    this.closeConn();
    this.clearKeepalive();
    this.attempt += 1;
    this.reconnecting = true;
    const wait = reconnectWaitMs(this.attempt);
    // Every stream must begin with a container header, so the recorder starts anew for it.
    if (this.pauseWanted) {
      this.restartOnOpen = true;
    } else if (!this.restartOnOpen) {
      this.held = [];
      this.options.source.restart();
    }
    this.setState('reconnecting');
    this.options.onReconnecting?.(this.attempt, wait);
    this.stopWait = this.timers.after(wait, () => void this.connect());
  }

  private fail(error: SpeechError): void {
    if (ENDED.has(this.state)) return;
    this.end();
    this.setState('error');
    this.options.onError?.(error);
    this.stopping?.reject(error);
    this.stopping = null;
  }

  // ---- audio ----

  private onAudio(bytes: AudioBytes): void {
    // An empty binary frame could read as the end of the stream.
    if (bytes.byteLength === 0 || !this.sourceRunning) return;
    const socket = this.conn?.open ? this.conn.socket : null;
    if (socket && this.state === 'recording') {
      socket.send(bytes);
      return;
    }
    this.held.push(bytes);
    if (this.held.length > MAX_HELD) this.held.shift();
  }

  private onSourceError(failure: unknown): void {
    if (!this.sourceRunning) return;
    this.fail(new SpeechError(messageOf(failure, 'The microphone stopped recording.')));
  }

  private sendHeld(): void {
    const socket = this.conn?.socket;
    if (!socket) return;
    const held = this.held;
    this.held = [];
    for (const piece of held) socket.send(piece);
  }

  private enterPause(): void {
    const socket = this.conn?.socket;
    if (!socket) return;
    // The finalize makes the service settle what it heard before the pause.
    socket.send(FINALIZE_FRAME);
    this.clearKeepalive();
    this.stopKeepalive = this.timers.every(KEEPALIVE_MS, () => socket.send(KEEPALIVE_FRAME));
    this.setState('paused');
  }

  // ---- housekeeping ----

  private over(): boolean {
    return ENDED.has(this.state) || this.state === 'stopping';
  }

  private end(): void {
    this.ticket += 1;
    this.stopSource();
    this.clearKeepalive();
    this.clearWait();
    this.closeConn();
    this.held = [];
  }

  private stopSource(): void {
    if (!this.sourceRunning) return;
    this.sourceRunning = false;
    this.options.source.stop();
  }

  private closeConn(): void {
    const conn = this.conn;
    this.conn = null;
    if (!conn) return;
    conn.stopOpenLimit();
    conn.socket?.close();
  }

  private clearKeepalive(): void {
    this.stopKeepalive?.();
    this.stopKeepalive = null;
  }

  private clearWait(): void {
    this.stopWait?.();
    this.stopWait = null;
  }

  private setState(next: RecordingState): void {
    const previous = this.state;
    if (next === previous) return;
    this.state = next;
    this.options.onStateChange?.(next, previous);
  }
}
