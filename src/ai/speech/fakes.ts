// Stand-ins for the socket and the audio source in unit tests: both record
// what they were asked, and the test plays the service's and the recorder's part.
import type { AudioBytes, OpenSocket, SocketEvents } from './ports.ts';
import type { AudioHandlers, AudioSource, ConnectionDetails } from './recording.ts';

export class FakeSocket {
  readonly sent: (string | AudioBytes)[] = [];
  closed = false;

  constructor(
    readonly url: string,
    readonly protocols: string[],
    private readonly on: SocketEvents,
  ) {}

  /** Text frames only, in order. */
  get texts(): string[] {
    return this.sent.filter((frame): frame is string => typeof frame === 'string');
  }

  /** Binary frames as the numbers that `piece` wrote into them. */
  get audio(): number[] {
    return this.sent.filter((frame) => typeof frame !== 'string').map(pieceNumber);
  }

  open(): void {
    if (!this.closed) this.on.open();
  }
  say(message: unknown): void {
    if (!this.closed) this.on.message(JSON.stringify(message));
  }
  fail(): void {
    if (!this.closed) this.on.error();
  }
  drop(): void {
    if (!this.closed) this.on.close();
  }
}

/** A socket factory that keeps every socket it made. */
export function fakeSockets() {
  const made: FakeSocket[] = [];
  const openSocket: OpenSocket = (url, protocols, on) => {
    const socket = new FakeSocket(url, protocols, on);
    made.push(socket);
    return {
      send: (data) => socket.sent.push(data),
      close: () => {
        socket.closed = true;
      },
    };
  };
  return {
    made,
    openSocket,
    get last(): FakeSocket {
      const socket = made.at(-1);
      if (!socket) throw new Error('No socket was opened.');
      return socket;
    },
  };
}

/** One piece of audio, tagged with its number (below 65536) in its first two bytes. */
export const piece = (n: number): AudioBytes => new Uint8Array([n >> 8, n & 0xff, 0xaa]);
const pieceNumber = (bytes: AudioBytes): number => (bytes[0]! << 8) | bytes[1]!;

/** An audio source whose calls land in `calls`; `emit` plays a recorder piece. */
export class FakeSource implements AudioSource {
  readonly calls: string[] = [];
  private handlers: AudioHandlers | null = null;

  start(handlers: AudioHandlers): void {
    this.calls.push('start');
    this.handlers = handlers;
  }
  stop(): void {
    this.calls.push('stop');
  }
  pause(): void {
    this.calls.push('pause');
  }
  resume(): void {
    this.calls.push('resume');
  }
  restart(): void {
    this.calls.push('restart');
  }
  emit(bytes: AudioBytes): void {
    this.handlers?.onData(bytes);
  }
  failWith(failure: unknown): void {
    this.handlers?.onError(failure);
  }
}

/** Connection details for key number `n`. */
export const details = (n: number): ConnectionDetails => ({
  apiKey: `temp-key-${n}`,
  wsUrl: 'wss://speech.example.test/transcribe-websocket',
  apiDomain: 'https://speech.example.test',
});
