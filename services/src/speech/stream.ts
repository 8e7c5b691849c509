// One speech stream after its key was accepted: the configuration frame, the
// audio through the decoder into the recogniser, the control frames, and the
// last results before `finished`.
import type { WebSocket } from 'ws';
import { Decoder } from './decoder.ts';
import type { SpeechFaults, StreamHandle } from './faults.ts';
import { errorMessage, readConfig, readControl, resultMessage } from './protocol.ts';
import { BYTES_PER_MS, type RecognitionStream, type Recogniser } from './recogniser.ts';

/** What one connection looked like from the service's side; kept only when tracing. */
export interface StreamTrace {
  /** The subprotocols offered, the key shown as "(key)". */
  offered: string[];
  /** Names of the address's query members, never their values. */
  queryNames: string[];
  accepted: boolean;
  /** The configuration frame as it came, once it was accepted. */
  config: string | null;
  /** Frames in order, up to a limit. */
  frames: ('config' | 'audio' | 'finalize' | 'keepalive' | 'end' | 'other')[];
  /** Size of each audio frame, in order, up to a limit. */
  audioSizes: number[];
  /** The first four bytes of the first audio frame: the container's signature. */
  audioHead: number[] | null;
  /** Every message sent back, in order, up to a limit. */
  sent: string[];
  closed: boolean;
}

const TRACE_LIMIT = 5000;
// ffmpeg gives no sign that it has decoded everything it was given; a short
// quiet on its output after the last piece is the sign used here.
const FINALIZE_QUIET_MS = 100;
const FINALIZE_WAIT_MS = 1000;
const ENDING_LIMIT_MS = 60_000;

export function newTrace(offered: string[], queryNames: string[]): StreamTrace {
  return {
    offered,
    queryNames,
    accepted: false,
    config: null,
    frames: [],
    audioSizes: [],
    audioHead: null,
    sent: [],
    closed: false,
  };
}

export interface StreamLimits {
  /** Time for the configuration frame to arrive after the socket opened. */
  configMs: number;
  /** Longest silence on the socket (no audio, no keepalive) once streaming. */
  idleMs: number;
}

export interface StreamDeps {
  recogniser: Recogniser;
  faults: SpeechFaults;
  limits: StreamLimits;
  log(line: string): void;
  decoderBinary?: string;
}

type Phase = 'config' | 'live' | 'ending' | 'over';

export class SpeechStream {
  private phase: Phase = 'config';
  private recognition: RecognitionStream | null = null;
  private decoder: Decoder | null = null;
  private audioMs = 0;
  private idle: NodeJS.Timeout | null = null;
  private readonly handle: StreamHandle = {
    fail: (code, message) => this.fail(code, message),
    drop: () => this.drop(),
  };

  constructor(
    private readonly ws: WebSocket,
    private readonly who: string,
    private readonly deps: StreamDeps,
    private readonly trace: StreamTrace,
  ) {
    trace.accepted = true;
    deps.faults.active.add(this.handle);
    ws.on('message', (data: Buffer, binary: boolean) => this.onFrame(data, binary));
    ws.on('close', () => this.cleanUp());
    ws.on('error', () => this.cleanUp());
    this.watch(deps.limits.configMs, 'No configuration frame arrived in time.');
  }

  private onFrame(data: Buffer, binary: boolean): void {
    if (this.phase === 'over' || this.phase === 'ending') return;
    if (this.phase === 'config') {
      this.note(binary ? 'audio' : 'config');
      if (binary) this.fail(400, 'The configuration frame must come before any audio.');
      else this.configure(data.toString('utf8'));
      return;
    }
    this.watch(this.deps.limits.idleMs, 'No audio or keepalive arrived for too long.');
    if (binary) {
      if (data.length === 0) void this.end();
      else this.audio(data);
      return;
    }
    const control = readControl(data.toString('utf8'));
    this.note(control ?? 'other');
    if (control === null) this.fail(400, 'Unknown control frame; expected finalize or keepalive.');
    else if (control === 'finalize') void this.finalize();
    else if (control === 'end') void this.end();
  }

  private configure(text: string): void {
    const reading = readConfig(text);
    if (!reading.ok) {
      this.fail(reading.code, reading.message);
      return;
    }
    this.trace.config = text;
    const fault = this.deps.faults.takeAfterConfig();
    if (fault?.kind === 'drop') return this.drop();
    if (fault) return this.fail(fault.code, fault.message);
    try {
      this.recognition = this.deps.recogniser.open(reading.config, {
        tokens: (tokens) => this.send(resultMessage(tokens, this.audioMs)),
        fail: (message) => this.fail(500, message),
      });
    } catch (err) {
      this.deps.log(`speech: ${this.who}: the recogniser couldn't open: ${String(err)}`);
      return this.fail(500, "The recogniser couldn't start.");
    }
    this.phase = 'live';
    this.watch(this.deps.limits.idleMs, 'No audio or keepalive arrived for too long.');
  }

  private audio(bytes: Buffer): void {
    this.note('audio');
    if (this.trace.audioSizes.length < TRACE_LIMIT) this.trace.audioSizes.push(bytes.length);
    this.trace.audioHead ??= [...bytes.subarray(0, 4)];
    this.decoder ??= new Decoder(
      {
        pcm: async (chunk) => {
          this.audioMs += chunk.length / BYTES_PER_MS;
          await this.recognition?.audio(chunk);
        },
        fail: (message) => this.fail(400, message),
      },
      this.deps.decoderBinary,
    );
    // Faster than the decoder can go (a burst of held pieces): read no more until it caught up.
    if (!this.decoder.write(bytes)) {
      this.ws.pause();
      void this.decoder.drained().then(() => {
        if (this.phase !== 'over') this.ws.resume();
      });
    }
  }

  /** The audio sent before the finalize must be heard before it is settled. */
  private async finalize(): Promise<void> {
    await this.decoder?.caughtUp(FINALIZE_QUIET_MS, FINALIZE_WAIT_MS);
    if (this.phase === 'live') this.recognition?.finalize();
  }

  private async end(): Promise<void> {
    this.phase = 'ending';
    // Held audio may take a while to hear, but a stuck decoder or recogniser must not hold the socket.
    this.watch(ENDING_LIMIT_MS, "The last results couldn't be made in time.", 500);
    if (this.decoder) {
      this.decoder.end();
      await this.decoder.done;
    }
    if (this.phase !== 'ending') return;
    await this.recognition?.end();
    if (this.phase !== 'ending') return;
    this.send(resultMessage([], this.audioMs, true));
    this.ws.close(1000);
    this.cleanUp();
  }

  private fail(code: number, message: string): void {
    if (this.phase === 'over') return;
    this.deps.log(`speech: ${this.who}: refused with ${code}: ${message}`);
    this.send(errorMessage(code, message));
    this.ws.close(1000);
    this.cleanUp();
  }

  private drop(): void {
    if (this.phase === 'over') return;
    this.ws.terminate();
    this.cleanUp();
  }

  private send(message: string): void {
    if (this.phase === 'over') return;
    if (this.trace.sent.length < TRACE_LIMIT) this.trace.sent.push(message);
    this.ws.send(message);
  }

  private note(frame: StreamTrace['frames'][number]): void {
    if (this.trace.frames.length < TRACE_LIMIT) this.trace.frames.push(frame);
  }

  private watch(ms: number, message: string, code = 408): void {
    this.unwatch();
    this.idle = setTimeout(() => this.fail(code, message), ms);
  }

  private unwatch(): void {
    if (this.idle) clearTimeout(this.idle);
    this.idle = null;
  }

  private cleanUp(): void {
    if (this.phase === 'over') return;
    this.phase = 'over';
    this.trace.closed = true;
    this.unwatch();
    this.decoder?.kill();
    this.recognition?.close();
    this.deps.faults.active.delete(this.handle);
  }
}
