// The real recogniser on real speech: espeak-ng says an English sentence,
// ffmpeg makes it WebM/Opus as a recorder would, and pocketsphinx hears it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SpeechKeys } from '../core/speech-keys.ts';
import { RawClient, webmOfFile } from './fixtures.ts';
import { PocketsphinxRecogniser } from './pocketsphinx.ts';
import { KEY_PROTOCOL } from './protocol.ts';
import { startSpeechService, type SpeechService } from './service.ts';

const keys = new SpeechKeys();
let service: SpeechService;
let speech: Buffer;

beforeAll(async () => {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-speech-'));
  try {
    const wav = join(dir, 'speech.wav');
    execFileSync('espeak-ng', [
      '-s',
      '140',
      '-w',
      wav,
      'Good morning. We will meet again tomorrow.',
    ]);
    speech = await webmOfFile(wav);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  service = await startSpeechService({ keys, recogniser: new PocketsphinxRecogniser() });
});
afterAll(() => service?.close());

describe('pocketsphinx', () => {
  it('hears English words in spoken English, settles them at a finalize, and ends with finished', async () => {
    const { key } = keys.mint({
      meetingCode: 'abc-defg-hij',
      participant: 'p1',
      features: { notes: true, captions: false, voice: false },
    });
    const client = await RawClient.open(service.wsUrl, [KEY_PROTOCOL, key]);
    client.ws.send(
      JSON.stringify({
        model: 'stt-rt-v3',
        audio_format: 'auto',
        language_hints: ['en'],
        enable_language_identification: true,
        enable_endpoint_detection: true,
        max_endpoint_delay_ms: 700,
      }),
    );
    for (let at = 0; at < speech.length; at += 2000) client.ws.send(speech.subarray(at, at + 2000));
    // A finalize closes the utterance: its words come before the "<fin>".
    client.ws.send('{"type":"finalize"}');
    await client.until(() => client.tokenTexts().includes('<fin>'), 30_000);
    expect(client.tokenTexts().at(-1)).toBe('<fin>');
    expect(client.tokenTexts().filter((text) => !text.startsWith('<')).length).toBeGreaterThan(0);
    client.ws.send('');
    await client.until((m) => m.finished === true, 30_000);
    expect(client.messages.filter((m) => 'error_code' in m)).toEqual([]);
    const words = client
      .tokenTexts(true)
      .filter((text) => !text.startsWith('<'))
      .map((text) => text.trim());
    expect(words.length).toBeGreaterThan(0);
    for (const word of words) expect(word).toMatch(/^[a-z']+$/);
    const tokens = client.messages.flatMap((m) => m.tokens as { start_ms: number }[]);
    const starts = tokens.filter((t) => t.start_ms !== undefined).map((t) => t.start_ms);
    expect(starts).toEqual([...starts].sort((a, b) => a - b));
  });
});
