import { describe, expect, it } from 'vitest';
import {
  parseConsentBody,
  parseHostVoice,
  parseKeyResponse,
  parseNotesState,
  parseSegmentBatch,
  parseSwitchBody,
} from './ai.ts';
import { createRoomClient } from './client.ts';
import { ValidationError } from './contracts.ts';
import { ApiError } from './errors.ts';

const segment = (over: Record<string, unknown> = {}) => ({
  seq: 0,
  spokenAt: 1_765_000_000_000,
  durationMs: 1200,
  text: 'Hello there.',
  language: 'en',
  ...over,
});

const state = { on: true, consent: null, isHost: false, enabled: true, configured: true };

const key = {
  apiKey: 'k',
  wsUrl: 'ws://127.0.0.1:8789/transcribe-websocket',
  apiDomain: 'http://127.0.0.1:8789',
  model: 'stt-rt-preview',
  region: 'eu',
  until: '2026-12-16T15:00:00.000Z',
  languageHints: ['en'],
};

describe('AI records', () => {
  it.each([
    ['a plain state', parseNotesState, state],
    [
      'a state with subtitles and voice',
      parseNotesState,
      { ...state, captions: { on: true, langs: ['en'], consent: 'yes' }, voice: { on: false } },
    ],
    ['a key without features', parseKeyResponse, key],
    [
      'a key with features',
      parseKeyResponse,
      { ...key, features: { notes: true, captions: false } },
    ],
    ['a host voice', parseHostVoice, { on: false, available: false, reason: 'no_voice' }],
  ])('accepts %s', (_name, parse: (v: unknown) => unknown, value) => {
    expect(parse(value)).toEqual(value);
  });

  it.each([
    ['consent outside yes/no/null', () => parseNotesState({ ...state, consent: 'maybe' })],
    ['a state without consent', () => parseNotesState({ ...state, consent: undefined })],
    ['a key for another region', () => parseKeyResponse({ ...key, region: 'ap' })],
    [
      'an unknown voice reason',
      () => parseHostVoice({ on: false, available: false, reason: 'tired' }),
    ],
    [
      'minutes left that are not whole',
      () => parseHostVoice({ on: true, available: true, reason: null, minutesLeft: 1.5 }),
    ],
  ])('refuses %s', (_name, parse) => {
    expect(parse).toThrow(ValidationError);
  });

  it('drops members the records do not list', () => {
    expect(parseNotesState({ ...state, extra: 1 })).toEqual(state);
  });
});

describe('AI request bodies', () => {
  it.each([
    ['no segments', { segments: [] }, 'segments: expected at least one segment'],
    [
      '51 segments',
      { segments: Array.from({ length: 51 }, (_, seq) => segment({ seq })) },
      'at most 50',
    ],
    ['a negative seq', { segments: [segment({ seq: -1 })] }, 'segments[0].seq'],
    ['a fractional spokenAt', { segments: [segment({ spokenAt: 1.5 })] }, 'segments[0].spokenAt'],
    ['a duration over ten minutes', { segments: [segment({ durationMs: 600_001 })] }, 'durationMs'],
    ['empty text', { segments: [segment({ text: '' })] }, 'segments[0].text'],
    ['text over 4000 characters', { segments: [segment({ text: 'x'.repeat(4001) })] }, 'text'],
    ['a language with a region', { segments: [segment({ language: 'en-US' })] }, 'language'],
    ['a missing language', { segments: [segment({ language: undefined })] }, 'language: missing'],
    ['no list at all', { segments: 'hello' }, 'a list of segments'],
  ])('a batch with %s is refused', (_name, body, problem) => {
    expect(() => parseSegmentBatch(body)).toThrow(problem);
  });

  it('accepts 50 segments, null languages and the longest text', () => {
    const segments = Array.from({ length: 50 }, (_, seq) =>
      segment({ seq, language: seq % 2 ? null : 'deu', text: 'é'.repeat(4000) }),
    );
    expect(parseSegmentBatch({ segments }).segments).toHaveLength(50);
  });

  it.each([
    [{ consent: 'yes', feature: 'notes' }, true],
    [{ consent: 'no', feature: 'captions' }, true],
    [{ consent: 'yes' }, false],
    [{ consent: 'yes', feature: 'voice' }, false],
    [{ consent: true, feature: 'notes' }, false],
  ])('consent body %j valid: %s', (body, ok) => {
    if (ok) expect(parseConsentBody(body)).toEqual(body);
    else expect(() => parseConsentBody(body)).toThrow(ValidationError);
  });

  it.each([[{ on: 'true' }], [{}], [null]])('switch body %j is refused', (body) => {
    expect(() => parseSwitchBody(body)).toThrow(ValidationError);
  });
});

describe('AI client methods', () => {
  function clientAnswering(status: number, body: unknown) {
    const seen: { url: string; init: RequestInit }[] = [];
    const client = createRoomClient('http://svc.test/', {
      fetch: async (url, init = {}) => {
        seen.push({ url: String(url), init });
        return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
      },
    });
    return { client, seen };
  }

  it.each([
    [
      'notesState',
      (c: Client) => c.notesState('acct:tok', 'abcdefghjkmn'),
      'GET',
      '/v1/me/meetings/abcdefghjkmn/ai/notes',
      undefined,
    ],
    [
      'setNotes',
      (c: Client) => c.setNotes('sec', 'abcdefghjkmn', true),
      'POST',
      '/v1/room/meetings/abcdefghjkmn/ai/notes',
      { on: true },
    ],
    [
      'answerConsent',
      (c: Client) => c.answerConsent('sec', 'abcdefghjkmn', { consent: 'no', feature: 'captions' }),
      'POST',
      '/v1/room/meetings/abcdefghjkmn/ai/notes/consent',
      { consent: 'no', feature: 'captions' },
    ],
    [
      'setCaptions',
      (c: Client) => c.setCaptions('sec', 'abcdefghjkmn', false),
      'POST',
      '/v1/room/meetings/abcdefghjkmn/ai/captions',
      { on: false },
    ],
  ])('%s sends its route and reads a NotesState', async (_name, run, method, path, body) => {
    const { client, seen } = clientAnswering(200, { ...state, extra: true });
    await expect(run(client)).resolves.toEqual(state);
    expect(seen[0]?.url).toBe(`http://svc.test${path}`);
    expect(seen[0]?.init.method).toBe(method);
    expect(seen[0]?.init.cache).toBe('no-store');
    expect(seen[0]?.init.body).toBe(body === undefined ? undefined : JSON.stringify(body));
  });

  it('the key, voice and segment routes go where they belong, keep-alive when asked', async () => {
    const k = clientAnswering(200, key);
    await expect(k.client.notesKey('sec', 'abcdefghjkmn')).resolves.toEqual(key);
    expect(k.seen[0]?.init.body).toBe('{}');

    const v = clientAnswering(200, { on: true, available: true, reason: null, minutesLeft: 30 });
    await v.client.setVoice('sec', 'abcdefghjkmn', true);
    expect(v.seen[0]?.url).toMatch(/\/ai\/voice$/);

    const s = clientAnswering(200, { stop: true });
    await expect(
      s.client.uploadSegments('sec', 'abcdefghjkmn', [segment()], { keepalive: true }),
    ).resolves.toEqual({ stop: true });
    expect(s.seen[0]?.init.keepalive).toBe(true);
    expect(JSON.parse(String(s.seen[0]?.init.body))).toEqual({ segments: [segment()] });
  });

  it.each([['not json'], [{ stop: 'yes' }], [null]])(
    'an upload answered %j counts as {}',
    async (body) => {
      const { client } = clientAnswering(200, body);
      await expect(client.uploadSegments('sec', 'abcdefghjkmn', [segment()])).resolves.toEqual({});
    },
  );

  it.each([
    [403, { error: { code: 'plan_limit', message: 'Upgrade.' } }, 'plan_limit'],
    [422, { error: { code: 'invalid_body', message: 'Bad.' } }, 'invalid_body'],
    [500, '<html>', 'error'],
  ])('a %i refusal is an ApiError with its code', async (status, body, code) => {
    const { client } = clientAnswering(status, body);
    const failure = await client.setNotes('sec', 'abcdefghjkmn', true).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ status, code });
  });

  it('a malformed 2xx answer is a ValidationError', async () => {
    const { client } = clientAnswering(200, { on: 'yes' });
    await expect(client.notesState('sec', 'abcdefghjkmn')).rejects.toThrow(ValidationError);
  });
});

type Client = ReturnType<typeof createRoomClient>;
