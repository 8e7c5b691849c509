// What AI Voice needs from the room service and from the platform's audio,
// behind small interfaces so that tests play the service and the speakers.

/** An answer to a spoken piece: whether it will be spoken, whether AI Voice must stop. */
export interface SaidAnswer {
  accepted: boolean;
  stop: boolean;
}

/** One piece's audio: its bytes, "limit" when the allowance is used up, or null. */
export type PieceAudio = ArrayBuffer | 'limit' | null;

/** The AI Voice routes of one meeting. */
export interface VoiceService {
  /** Posts a piece; rejects when no answer came. */
  said(seq: number, text: string, lang: string | null): Promise<SaidAnswer>;
  /** Tells the service which language this listener hears; never fails. */
  listen(to: string | null): void;
  /** Fetches a piece in `to`; never rejects. */
  audio(seq: number, to: string): Promise<PieceAudio>;
}

// The few parts of the Web Audio graph that the player uses.

export interface AudioParamPort {
  value: number;
}

export interface AudioNodePort {
  connect(destination: AudioNodePort): unknown;
}

export interface GainPort extends AudioNodePort {
  readonly gain: AudioParamPort;
}

export interface CompressorPort extends AudioNodePort {
  readonly threshold: AudioParamPort;
  readonly knee: AudioParamPort;
  readonly ratio: AudioParamPort;
  readonly attack: AudioParamPort;
  readonly release: AudioParamPort;
}

export interface StreamDestinationPort extends AudioNodePort {
  readonly stream: MediaStream;
}

/** A one-shot source of decoded samples. */
export interface SourcePort extends AudioNodePort {
  buffer: AudioBuffer | null;
  onended: ((event: Event) => void) | null;
  start(): void;
  stop(): void;
}

export interface AudioContextPort {
  readonly state: string;
  resume(): Promise<void>;
  close(): Promise<void>;
  createGain(): GainPort;
  createDynamicsCompressor(): CompressorPort;
  createMediaStreamDestination(): StreamDestinationPort;
  createBufferSource(): SourcePort;
  decodeAudioData(bytes: ArrayBuffer): Promise<AudioBuffer>;
}

/** The audio output element that plays the graph's stream. */
export interface OutputElementPort {
  autoplay: boolean;
  srcObject: MediaProvider | null;
  readonly paused: boolean;
  play(): Promise<void>;
}

/** The plain player used when the graph can't play a piece. */
export interface PlainPlayerPort {
  /**
   * Plays the bytes and settles when they ended, failed or were paused;
   * false when they couldn't start at all.
   */
  play(bytes: ArrayBuffer): Promise<boolean>;
  pause(): void;
}

export interface AudioPorts {
  /** A new audio context, or null when the platform has none; may throw. */
  context(): AudioContextPort | null;
  output(): OutputElementPort;
  plain(): PlainPlayerPort;
}

/** The page's own audio. */
export const browserAudio: AudioPorts = {
  context() {
    const Context = globalThis.AudioContext as typeof AudioContext | undefined;
    if (Context === undefined) return null;
    const context = new Context();
    return {
      get state() {
        return context.state;
      },
      resume: () => context.resume(),
      close: () => context.close(),
      createGain: () => context.createGain(),
      createDynamicsCompressor: () => context.createDynamicsCompressor(),
      createMediaStreamDestination: () => context.createMediaStreamDestination(),
      createBufferSource: () => context.createBufferSource(),
      decodeAudioData: (bytes) => context.decodeAudioData(bytes),
    };
  },
  output: () => new Audio(),
  plain: browserPlainPlayer,
};

function browserPlainPlayer(): PlainPlayerPort {
  const element = new Audio();
  return {
    async play(bytes) {
      const url = URL.createObjectURL(new Blob([bytes]));
      let end = () => {};
      const done = new Promise<void>((resolve) => {
        end = resolve;
      });
      const events = ['ended', 'error', 'pause'] as const;
      for (const e of events) element.addEventListener(e, end);
      try {
        element.src = url;
        await element.play();
        await done;
        return true;
      } catch {
        return false;
      } finally {
        for (const e of events) element.removeEventListener(e, end);
        element.removeAttribute('src');
        element.load();
        URL.revokeObjectURL(url);
      }
    },
    pause: () => element.pause(),
  };
}
