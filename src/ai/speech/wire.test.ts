import { describe, expect, it } from 'vitest';
import { configFrame, readMessage, reconnectWaitMs } from './wire.ts';

describe('configuration frame', () => {
  it.each([
    {
      delay: undefined,
      frame:
        '{"model":"stt-rt-v3","audio_format":"auto","language_hints":["en","de"],' +
        '"enable_language_identification":true,"enable_endpoint_detection":true}',
    },
    {
      delay: 700,
      frame:
        '{"model":"stt-rt-v3","audio_format":"auto","language_hints":["en","de"],' +
        '"enable_language_identification":true,"enable_endpoint_detection":true,' +
        '"max_endpoint_delay_ms":700}',
    },
  ])('holds exactly the listed members in order (delay $delay)', ({ delay, frame }) => {
    const settings = { model: 'stt-rt-v3', languageHints: ['en', 'de'], maxEndpointDelayMs: delay };
    expect(configFrame(settings)).toBe(frame);
  });

  it('leaves the client-side settings out', () => {
    const frame = JSON.parse(
      configFrame({ model: 'm', languageHints: [], autoReconnect: true, maxReconnectAttempts: 5 }),
    );
    expect(Object.keys(frame)).toEqual([
      'model',
      'audio_format',
      'language_hints',
      'enable_language_identification',
      'enable_endpoint_detection',
    ]);
  });
});

describe('reading service messages', () => {
  const tok = (text: string, more: object = {}) => ({ text, is_final: true, ...more });

  it('takes the markers out and says when an utterance ended', () => {
    const read = readMessage(
      JSON.stringify({ tokens: [tok('Hello'), tok(' there'), tok('<end>')], finished: false }),
    );
    expect(read).toEqual({
      kind: 'result',
      result: { tokens: [tok('Hello'), tok(' there')], finished: false },
      endOfUtterance: true,
    });
    const fin = readMessage(JSON.stringify({ tokens: [tok('Hi'), tok('<fin>')] }));
    expect(fin).toEqual({
      kind: 'result',
      result: { tokens: [tok('Hi')], finished: false },
      endOfUtterance: false,
    });
  });

  it('keeps the members the session reads and drops the rest', () => {
    const raw = {
      text: 'Hallo',
      start_ms: 120,
      end_ms: 480,
      is_final: false,
      language: 'de',
      translation_status: 'original',
      confidence: 0.9,
      speaker: '1',
    };
    const read = readMessage(JSON.stringify({ tokens: [raw, { text: 7 }, 'x'] }));
    expect(read?.kind === 'result' && read.result.tokens).toEqual([
      {
        text: 'Hallo',
        start_ms: 120,
        end_ms: 480,
        is_final: false,
        language: 'de',
        translation_status: 'original',
      },
    ]);
  });

  it.each([
    { message: { error_code: 503, error_message: 'Busy' }, code: 503, text: 'Busy' },
    { message: { error_code: 401, error_message: '' }, code: 401, text: /code 401/ },
    { message: { error_code: '408' }, code: 408, text: /code 408/ },
  ])('reads error $message.error_code', ({ message, code, text }) => {
    const read = readMessage(JSON.stringify(message));
    expect(read?.kind).toBe('error');
    if (read?.kind !== 'error') return;
    expect(read.code).toBe(code);
    expect(read.message).toMatch(text);
  });

  it.each(['not json', '[]', '"text"', '{}', '{"error_code":"soon"}'])('ignores %s', (text) => {
    expect(readMessage(text)).toBeNull();
  });

  it('reads the closing message without tokens', () => {
    expect(readMessage('{"finished":true}')).toEqual({
      kind: 'result',
      result: { tokens: [], finished: true },
      endOfUtterance: false,
    });
  });
});

it('waits 1, 2, 4, 8 and 16 s before reconnections 1 to 5', () => {
  expect([1, 2, 3, 4, 5].map(reconnectWaitMs)).toEqual([1000, 2000, 4000, 8000, 16000]);
});
