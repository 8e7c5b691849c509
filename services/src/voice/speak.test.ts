import { describe, expect, it } from 'vitest';
import { probeAudio } from '../testing/audio.ts';
import { Speaker, wavDurationMs } from './speak.ts';
import { Slots } from './tools.ts';

/** A PCM WAV header followed by `bytes` of silence; `declared` is the data size it claims. */
function wav(bytes: number, declared = bytes, rate = 22_050): Buffer {
  const head = Buffer.alloc(44);
  head.write('RIFF', 0, 'ascii');
  head.writeUInt32LE(36 + declared, 4);
  head.write('WAVEfmt ', 8, 'ascii');
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36, 'ascii');
  head.writeUInt32LE(declared, 40);
  return Buffer.concat([head, Buffer.alloc(bytes)]);
}

describe('wavDurationMs', () => {
  it.each([
    ['one second', wav(44_100), 1000],
    ['a pipe’s unknown size, counted from the bytes', wav(22_050, 0x7fffffff), 500],
    ['no data', wav(0), 0],
  ])('%s', (_name, bytes, ms) => {
    expect(wavDurationMs(bytes)).toBe(ms);
  });

  it.each([
    ['not a WAV', Buffer.from('OggS and more bytes')],
    ['no format before the data', Buffer.concat([Buffer.from('RIFF\0\0\0\0WAVEdata\0\0\0\0')])],
  ])('refuses %s', (_name, bytes) => {
    expect(() => wavDurationMs(bytes)).toThrow();
  });
});

describe('Speaker', () => {
  const speaker = new Speaker(new Slots(2, 8));

  it.each(['es', 'zh'])(
    'speaks in %s as Ogg/Opus that ffmpeg decodes to the length it reports',
    async (lang) => {
      const text = lang === 'es' ? 'Buenos días a todos, empezamos la reunión.' : '大家早上好';
      const speech = await speaker.speak(text, lang);
      expect(speech.audio.subarray(0, 4).toString('ascii')).toBe('OggS');
      const probed = await probeAudio(speech.audio);
      expect(probed.codec).toBe('opus');
      expect(speech.durationMs).toBeGreaterThan(500);
      expect(Math.abs(probed.durationMs - speech.durationMs)).toBeLessThan(100);
    },
  );

  it('refuses a language without a voice', async () => {
    await expect(speaker.speak('Bonjour.', 'fr')).rejects.toThrow(/no voice/);
  });
});
