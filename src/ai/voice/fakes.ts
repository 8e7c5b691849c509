// Stand-ins for the room service and the platform's audio in unit tests: each
// records what it was asked, and the test answers and ends pieces by hand.
import type {
  AudioContextPort,
  AudioNodePort,
  AudioPorts,
  OutputElementPort,
  PieceAudio,
  PlainPlayerPort,
  SaidAnswer,
  SourcePort,
  VoiceService,
} from './ports.ts';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets answered promises run their callbacks. */
export async function settled(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

/** Audio bytes that carry a number, so tests can tell pieces apart. */
export function bytesOf(n: number): ArrayBuffer {
  return new Uint8Array([n]).buffer;
}

export function numberOf(bytes: ArrayBuffer): number {
  return new Uint8Array(bytes)[0] ?? -1;
}

export interface SaidCall {
  seq: number;
  text: string;
  lang: string | null;
  answer(a: Partial<SaidAnswer>): Promise<void>;
  fail(): Promise<void>;
}

/** A `VoiceService` answered by hand. */
export function fakeVoiceService() {
  const said: SaidCall[] = [];
  const listens: (string | null)[] = [];
  const audio = new Map<number, ReturnType<typeof deferred<PieceAudio>>>();
  const fetched: { seq: number; to: string }[] = [];
  const service: VoiceService = {
    said(seq, text, lang) {
      const d = deferred<SaidAnswer>();
      said.push({
        seq,
        text,
        lang,
        answer: async (a) => {
          d.resolve({ accepted: false, stop: false, ...a });
          await settled();
        },
        fail: async () => {
          d.reject(new TypeError('Failed to fetch'));
          await settled();
        },
      });
      return d.promise;
    },
    listen: (to) => void listens.push(to),
    audio(seq, to) {
      fetched.push({ seq, to });
      const d = deferred<PieceAudio>();
      audio.set(seq, d);
      return d.promise;
    },
  };
  return {
    service,
    said,
    listens,
    fetched,
    /** Answers the fetch of piece `seq`: its bytes (numbered `seq`), none or "limit". */
    async deliver(seq: number, result: 'audio' | 'none' | 'limit' = 'audio') {
      const d = audio.get(seq);
      if (!d) throw new Error(`Piece ${seq} was never fetched.`);
      d.resolve(result === 'audio' ? bytesOf(seq) : result === 'none' ? null : 'limit');
      await settled();
    },
  };
}

const param = () => ({ value: 0 });
const node = (name: string, links: string[]) => ({
  name,
  connect(d: AudioNodePort) {
    links.push(`${name}->${(d as { name?: string }).name ?? '?'}`);
    return d;
  },
});

/** Fake audio: a context whose sources end when the test says, an output element and a plain player. */
export function fakeAudio(options: { noContext?: boolean } = {}) {
  const links: string[] = [];
  const played: number[] = [];
  const plainPlayed: number[] = [];
  const stopped: number[] = [];
  const sources: { n: number; end(): void }[] = [];
  const state = {
    context: 'suspended',
    resumes: 0,
    closed: 0,
    undecodable: new Set<number>(),
    /** While set, decoding waits for it. */
    decodeGate: null as Promise<void> | null,
  };
  const gain = { ...node('gain', links), gain: param() };
  const limiter = {
    ...node('limiter', links),
    threshold: param(),
    knee: param(),
    ratio: param(),
    attack: param(),
    release: param(),
  };
  const stream = { id: 'voice-stream' } as unknown as MediaStream;
  const destination = { ...node('destination', links), stream };
  const element: OutputElementPort & { plays: number } = {
    autoplay: false,
    srcObject: null,
    paused: true,
    plays: 0,
    play() {
      this.plays++;
      return Promise.reject(new Error('NotAllowedError'));
    },
  };
  const context: AudioContextPort = {
    get state() {
      return state.context;
    },
    resume: async () => void state.resumes++,
    close: async () => void state.closed++,
    createGain: () => gain,
    createDynamicsCompressor: () => limiter,
    createMediaStreamDestination: () => destination,
    createBufferSource() {
      const source: SourcePort & { n: number } = {
        ...node('source', links),
        n: -1,
        buffer: null,
        onended: null,
        start() {
          this.n = (this.buffer as unknown as { n: number }).n;
          played.push(this.n);
          sources.push({ n: this.n, end: () => this.onended?.(new Event('ended')) });
        },
        stop() {
          stopped.push(this.n);
        },
      };
      return source;
    },
    async decodeAudioData(bytes) {
      const n = numberOf(bytes);
      // Decoding takes the buffer over, as the platform's does.
      structuredClone(bytes, { transfer: [bytes] });
      if (state.decodeGate) await state.decodeGate;
      if (state.undecodable.has(n)) throw new DOMException('Unable to decode', 'EncodingError');
      return { n } as unknown as AudioBuffer;
    },
  };
  const plainEnds: (() => void)[] = [];
  const plain: PlainPlayerPort & { pauses: number; refuse: boolean } = {
    pauses: 0,
    refuse: false,
    play(bytes) {
      if (this.refuse) return Promise.resolve(false);
      plainPlayed.push(numberOf(bytes));
      return new Promise((resolve) => plainEnds.push(() => resolve(true)));
    },
    pause() {
      this.pauses++;
      plainEnds.splice(0).forEach((end) => end());
    },
  };
  const ports: AudioPorts = {
    context: () => (options.noContext ? null : context),
    output: () => element,
    plain: () => plain,
  };
  return {
    ports,
    state,
    gain,
    limiter,
    stream,
    element,
    links,
    played,
    plainPlayed,
    stopped,
    plain,
    /** Ends the piece playing in the graph. */
    async end() {
      sources.at(-1)?.end();
      await settled();
    },
    /** Ends the piece playing in the plain player. */
    async endPlain() {
      plainEnds.shift()?.();
      await settled();
    },
  };
}
