// The speech service inside the stack: its address goes out with the keys,
// and it opens streams only with keys from the stack's own SpeechKeys.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SpeechKeys } from '../core/speech-keys.ts';
import { startTestStack, type TestStack } from '../testing/index.ts';
import { RawClient } from './fixtures.ts';
import { KEY_PROTOCOL } from './protocol.ts';
import { ScriptedRecogniser } from './scripted.ts';

const grant = {
  meetingCode: 'abc-defg-hij',
  participant: 'p1',
  features: { notes: true, captions: false, voice: false },
};
const CONFIG = JSON.stringify({
  model: 'stt-rt',
  audio_format: 'auto',
  language_hints: ['en'],
  enable_language_identification: true,
  enable_endpoint_detection: true,
});

let stack: TestStack;
beforeAll(async () => {
  stack = await startTestStack({ speechRecogniser: new ScriptedRecogniser({ text: 'hello' }) });
});
afterAll(() => stack?.stop());

describe('the speech service in the stack', () => {
  it('listens on loopback where the keys send clients, and answers its health check', async () => {
    expect(stack.speech.wsUrl).toMatch(/^ws:\/\/127\.0\.0\.1:\d+\/speech$/);
    expect(stack.speech.apiDomain).toBe(stack.speech.wsUrl!.replace(/^ws/, 'http').slice(0, -7));
    expect((await fetch(`${stack.speech.apiDomain}/healthz`)).status).toBe(200);
  });

  it("opens a stream with the stack's key once, and never with another SpeechKeys' key", async () => {
    const { key } = stack.speechKeys.mint(grant);
    const client = await RawClient.open(stack.speech.wsUrl!, [KEY_PROTOCOL, key]);
    client.ws.send(CONFIG);
    client.ws.send('');
    expect(await client.until((m) => m.finished === true)).toEqual({
      tokens: [],
      total_audio_proc_ms: 0,
      finished: true,
    });

    for (const other of [key, new SpeechKeys().mint(grant).key]) {
      const refused = await RawClient.open(stack.speech.wsUrl!, [KEY_PROTOCOL, other]);
      expect((await refused.until((m) => 'error_code' in m)).error_code).toBe(401);
    }
  });
});
