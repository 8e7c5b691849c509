import { describe, expect, it } from 'vitest';
import { keyResponse } from './fakes.ts';
import { readKey, refusalMessage, settingsOf, toDetails } from './keys.ts';

describe('the first key', () => {
  it.each([
    { features: undefined, delay: undefined },
    { features: { notes: true, captions: false }, delay: undefined },
    { features: { notes: false, captions: true }, delay: 1000 },
    { features: { notes: false, captions: true, voice: true }, delay: 700 },
    { features: { notes: true, captions: false, voice: true }, delay: 700 },
    { features: { notes: true, captions: true, voice: false }, delay: 1000 },
  ])('with features $features sets the end-of-utterance delay to $delay', ({ features, delay }) => {
    expect(settingsOf(keyResponse(1, features))).toEqual({
      model: 'stt-rt-v3',
      languageHints: ['en', 'de'],
      ...(delay === undefined ? {} : { maxEndpointDelayMs: delay }),
    });
  });

  it.each([
    { region: 'eu' as const, expected: 'eu' },
    { region: 'us' as const, expected: undefined },
  ])('hands on the region $region as $expected', ({ region, expected }) => {
    const details = toDetails({ ...keyResponse(1), region });
    expect(details).toEqual({
      apiKey: 'temp-key-1',
      wsUrl: 'wss://speech.example.test/transcribe-websocket',
      apiDomain: 'https://speech.example.test',
      ...(expected ? { region: expected } : {}),
    });
  });
});

describe('reading answers', () => {
  it.each([
    {
      status: 403,
      body: { error: { code: 'plan_limit', message: 'Upgrade.' } },
      message: 'Upgrade.',
    },
    { status: 500, body: {}, message: "AI Notes couldn't start (500)" },
    {
      status: 404,
      body: { error: { code: 'x', message: '  ' } },
      message: "AI Notes couldn't start (404)",
    },
    { status: 502, body: ['not', 'an', 'object'], message: "AI Notes couldn't start (502)" },
  ])('a refusal $status reads as "$message"', ({ status, body, message }) => {
    expect(refusalMessage({ status, body })).toBe(message);
  });

  it('refuses a 2xx answer that is not a key, naming the field but never quoting the key', () => {
    const { apiKey: _gone, ...rest } = keyResponse(1);
    expect(() => readKey(rest)).toThrow(/speech key was malformed.*apiKey/);
    expect(() => readKey({ ...keyResponse(1), region: 'mars' })).toThrow(/region/);
    expect(() => readKey({ ...keyResponse(1), region: 'mars' })).not.toThrow(/temp-key/);
  });
});
