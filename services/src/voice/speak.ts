// Speech for AI Voice: espeak-ng says the text in a language's voice as WAV,
// ffmpeg packs it as Ogg/Opus, which every browser decodes. The audio's length
// is read from the WAV, since that is what the host's allowance is spent by.
import { runTool, ToolError, type Slots } from './tools.ts';

/** espeak-ng's voice for each language listeners may choose (the subtitle languages). */
export const VOICES: Readonly<Record<string, string>> = {
  en: 'en',
  tr: 'tr',
  de: 'de',
  nl: 'nl',
  ru: 'ru',
  bg: 'bg',
  es: 'es',
  ar: 'ar',
  zh: 'cmn',
};

export const VOICE_LANGS: readonly string[] = Object.keys(VOICES);

export const AUDIO_TYPE = 'audio/ogg; codecs=opus';

/** A spoken piece. */
export interface Speech {
  audio: Buffer;
  durationMs: number;
}

const TIMEOUT_MS = 20_000;
/** A piece is at most 600 characters, well under a minute of speech: about 2.6 MB of WAV. */
const MAX_WAV = 16 * 1024 * 1024;
const MAX_OGG = 2 * 1024 * 1024;

/** The length of PCM audio in a WAV, from its format and the bytes of its data chunk. */
export function wavDurationMs(wav: Buffer): number {
  if (wav.length < 12 || wav.toString('ascii', 0, 4) !== 'RIFF')
    throw new ToolError('the speech is not a WAV');
  let bytesPerSecond = 0;
  for (let at = 12; at + 8 <= wav.length;) {
    const id = wav.toString('ascii', at, at + 4);
    const size = wav.readUInt32LE(at + 4);
    if (id === 'fmt ' && at + 24 <= wav.length) {
      const channels = wav.readUInt16LE(at + 10);
      const rate = wav.readUInt32LE(at + 12);
      const bits = wav.readUInt16LE(at + 22);
      bytesPerSecond = (rate * channels * bits) / 8;
    }
    if (id === 'data') {
      if (bytesPerSecond <= 0) break;
      // espeak-ng writing to a pipe can't go back to fill in the size: what follows is the data.
      const bytes = Math.min(size, wav.length - at - 8);
      return Math.round((bytes / bytesPerSecond) * 1000);
    }
    at += 8 + size + (size % 2);
  }
  throw new ToolError('the speech has no audio in it');
}

export class Speaker {
  constructor(
    private readonly slots: Slots,
    private readonly tools = { espeak: 'espeak-ng', ffmpeg: 'ffmpeg' },
  ) {}

  /** `text` spoken in the voice of `lang` (one of VOICE_LANGS). */
  speak(text: string, lang: string): Promise<Speech> {
    const voice = VOICES[lang];
    if (voice === undefined) return Promise.reject(new ToolError(`no voice speaks "${lang}"`));
    return this.slots.run(async () => {
      const wav = await runTool({
        command: this.tools.espeak,
        args: ['-v', voice, '--stdout'],
        input: text,
        timeoutMs: TIMEOUT_MS,
        maxOutput: MAX_WAV,
      });
      const durationMs = wavDurationMs(wav);
      const audio = await runTool({
        command: this.tools.ffmpeg,
        args: [
          ...['-hide_banner', '-loglevel', 'error'],
          ...['-f', 'wav', '-i', 'pipe:0'],
          ...['-c:a', 'libopus', '-b:a', '32k', '-f', 'ogg', 'pipe:1'],
        ],
        input: wav,
        timeoutMs: TIMEOUT_MS,
        maxOutput: MAX_OGG,
      });
      return { audio, durationMs };
    });
  }
}
