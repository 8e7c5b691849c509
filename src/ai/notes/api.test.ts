import { createRoomClient, type Fetch } from '@corvane/rooms';
import { describe, expect, it } from 'vitest';
import { roomNotesApi } from './api.ts';

const SEGMENT = {
  seq: 4,
  spokenAt: 1_800_000_000_000,
  durationMs: 900,
  text: 'hi',
  language: 'en',
};

function setup(answer: () => Promise<Response>) {
  const sent: { url: string; init: RequestInit }[] = [];
  const fetch: Fetch = async (input, init) => {
    sent.push({ url: String(input), init: init ?? {} });
    return answer();
  };
  const client = createRoomClient('https://rooms.example.test/', { fetch });
  return { sent, api: roomNotesApi(client.aiFetch, 'acct:token-1', 'abcdefghjkmn') };
}

describe('the notes routes over the room service client', () => {
  it('posts the key route and the segments, keep-alive when asked', async () => {
    const t = setup(async () => new Response('{}'));
    await t.api.key();
    await t.api.segments({ segments: [SEGMENT] }, { keepalive: true });
    expect(t.sent.map((s) => [s.url, s.init.method, s.init.body, s.init.keepalive])).toEqual([
      [
        'https://rooms.example.test/v1/me/meetings/abcdefghjkmn/ai/notes/key',
        'POST',
        '{}',
        undefined,
      ],
      [
        'https://rooms.example.test/v1/me/meetings/abcdefghjkmn/ai/notes/segments',
        'POST',
        '{"segments":[{"seq":4,"spokenAt":1800000000000,"durationMs":900,"text":"hi","language":"en"}]}',
        true,
      ],
    ]);
    expect(t.sent[0]?.init.headers).toMatchObject({ authorization: 'Account token-1' });
    expect(t.sent[0]?.init.cache).toBe('no-store');
  });

  it.each([
    { text: '{"stop":true}', status: 200, body: { stop: true } },
    { text: '<html>Bad gateway</html>', status: 502, body: {} },
    { text: '', status: 204, body: {} },
    {
      text: '{"error":{"code":"x","message":"No."}}',
      status: 403,
      body: { error: { code: 'x', message: 'No.' } },
    },
  ])('hands over status $status with the body read as JSON, {} when it is not', async (c) => {
    const t = setup(async () => new Response(c.text || null, { status: c.status }));
    await expect(t.api.segments({ segments: [SEGMENT] }, { keepalive: false })).resolves.toEqual({
      status: c.status,
      body: c.body,
    });
  });

  it('rejects when no answer came', async () => {
    const t = setup(() => Promise.reject(new TypeError('Failed to fetch')));
    await expect(t.api.key()).rejects.toThrow('Failed to fetch');
  });
});
