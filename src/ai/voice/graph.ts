// The audio graph that plays translated speech the way the call's own voices
// play: as a media stream in an output element (plain media sound is turned
// down by devices while the microphone is in a call), raised to the loudness of
// the call's voices and held below clipping by a limiter.
import type {
  AudioContextPort,
  AudioPorts,
  GainPort,
  OutputElementPort,
  SourcePort,
} from './ports.ts';

/** How much the played speech is amplified. */
export const VOICE_GAIN = 2.4;

/** The compressor's settings, used as a limiter. */
export const LIMITER = {
  threshold: -14,
  knee: 6,
  ratio: 12,
  attack: 0.003,
  release: 0.2,
} as const;

export class VoiceGraph {
  #playing: SourcePort | null = null;
  #release: (() => void) | null = null;
  // Raised at every halt, so that a piece still decoding when it came never starts.
  #halts = 0;

  private constructor(
    private readonly context: AudioContextPort,
    private readonly gain: GainPort,
    private element: OutputElementPort | null,
  ) {}

  /** The graph, or null when the platform has no audio context or making it failed. */
  static make(ports: AudioPorts): VoiceGraph | null {
    let context: AudioContextPort | null = null;
    try {
      context = ports.context();
      if (context === null) return null;
      const gain = context.createGain();
      gain.gain.value = VOICE_GAIN;
      const limiter = context.createDynamicsCompressor();
      limiter.threshold.value = LIMITER.threshold;
      limiter.knee.value = LIMITER.knee;
      limiter.ratio.value = LIMITER.ratio;
      limiter.attack.value = LIMITER.attack;
      limiter.release.value = LIMITER.release;
      const destination = context.createMediaStreamDestination();
      gain.connect(limiter);
      limiter.connect(destination);
      const element = ports.output();
      element.autoplay = true;
      element.srcObject = destination.stream;
      element.play().catch(() => {});
      return new VoiceGraph(context, gain, element);
    } catch {
      context?.close().catch(() => {});
      return null;
    }
  }

  /** Plays the bytes to their end; false when that didn't work (the bytes are left untouched). */
  async play(bytes: ArrayBuffer): Promise<boolean> {
    const halts = this.#halts;
    let source: SourcePort | null = null;
    try {
      if (this.context.state === 'suspended') this.context.resume().catch(() => {});
      if (this.element?.paused) this.element.play().catch(() => {});
      // Decoding takes the buffer over; a copy keeps the bytes for the plain player.
      const samples = await this.context.decodeAudioData(bytes.slice(0));
      if (halts !== this.#halts) return true;
      source = this.context.createBufferSource();
      source.buffer = samples;
      source.connect(this.gain);
      this.#playing = source;
      const playing = source;
      await new Promise<void>((resolve) => {
        this.#release = resolve;
        playing.onended = () => resolve();
        playing.start();
      });
      return true;
    } catch {
      return false;
    } finally {
      if (source !== null && this.#playing === source) {
        this.#playing = null;
        this.#release = null;
      }
    }
  }

  /** Stops the piece playing, if any; its `play` settles at once. */
  halt(): void {
    this.#halts++;
    const playing = this.#playing;
    const release = this.#release;
    this.#playing = null;
    this.#release = null;
    try {
      playing?.stop();
    } catch {
      // A source that never started or already ended can't be stopped.
    }
    release?.();
  }

  /** Halts and lets go of the output element and the audio context. */
  close(): void {
    this.halt();
    if (this.element) this.element.srcObject = null;
    this.element = null;
    try {
      this.context.close().catch(() => {});
    } catch {
      // Closing a context that is closed already throws at once on some engines.
    }
  }
}
