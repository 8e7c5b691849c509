import { describe, expect, it } from 'vitest';
import type { AiFetch } from '../../lib/api.ts';
import { bytesOf, numberOf, settled } from './fakes.ts';
import { roomVoice } from './service.ts';

type Call = { path: string; body: unknown; keepalive: boolean | undefined };

function fetchAnswering(answer: () => Promise<Response>) {
  const calls: Call[] = [];
  const fetch: AiFetch = (_secret, _code, path, o) => {
    calls.push({ path, body: o?.body, keepalive: o?.keepalive });
    return answer();
  };
  return { calls, fetch, voice: roomVoice('abcdefghjkmn', 's', fetch) };
}

const error = (status: number, code: string) =>
  Response.json({ error: { code, message: 'No.' } }, { status });

describe('roomVoice', () => {
  it('posts a piece cut to 600 characters, its language only as a code', async () => {
    const { calls, voice } = fetchAnswering(async () => Response.json({ accepted: true }));
    expect(await voice.said(7, 'x'.repeat(700), 'EN')).toEqual({ accepted: true, stop: false });
    expect(calls).toEqual([
      {
        path: '/voice/said',
        body: { seq: 7, text: 'x'.repeat(600), lang: null },
        keepalive: undefined,
      },
    ]);
  });

  it.each([
    ['stop', async () => Response.json({ stop: true }), { accepted: false, stop: true }],
    [
      'a refusal that claims acceptance',
      async () => Response.json({ accepted: true }, { status: 500 }),
      { accepted: false, stop: false },
    ],
    [
      'an answer that is not JSON',
      async () => new Response('ok'),
      { accepted: false, stop: false },
    ],
  ])('reads %s', async (_n, answer, read) => {
    expect(await fetchAnswering(answer).voice.said(1, 'Hi.', 'en')).toEqual(read);
  });

  it('a piece post with no answer fails', async () => {
    const { voice } = fetchAnswering(() => Promise.reject(new TypeError('Failed to fetch')));
    await expect(voice.said(1, 'Hi.', 'en')).rejects.toThrow(TypeError);
  });

  it('tells the service the listening language keep-alive, and swallows failures', async () => {
    const ok = fetchAnswering(async () => new Response(null, { status: 204 }));
    ok.voice.listen('es');
    ok.voice.listen(null);
    expect(ok.calls).toEqual([
      { path: '/voice/listen', body: { to: 'es' }, keepalive: true },
      { path: '/voice/listen', body: { to: null }, keepalive: true },
    ]);
    fetchAnswering(() => Promise.reject(new TypeError('Failed to fetch'))).voice.listen('es');
    const throwing: AiFetch = () => {
      throw new TypeError('bad request');
    };
    expect(() => roomVoice('abcdefghjkmn', 's', throwing).listen('es')).not.toThrow();
    await settled();
  });

  it('fetches a piece by number then language', async () => {
    const { calls, voice } = fetchAnswering(async () => new Response(bytesOf(9)));
    const audio = await voice.audio(42, 'es');
    expect(calls[0]!.path).toBe('/voice/audio?seq=42&to=es');
    expect(audio instanceof ArrayBuffer && numberOf(audio)).toBe(9);
  });

  it.each([
    ['402 plan_limit', async () => error(402, 'plan_limit'), 'limit'],
    ['403 plan_limit', async () => error(403, 'plan_limit'), 'limit'],
    ['403 of another kind', async () => error(403, 'forbidden'), null],
    ['402 without a body', async () => new Response('', { status: 402 }), null],
    ['500 plan_limit', async () => error(500, 'plan_limit'), null],
    ['no answer', () => Promise.reject(new TypeError('Failed to fetch')), null],
  ])('a piece answered %s', async (_n, answer, result) => {
    expect(await fetchAnswering(answer).voice.audio(1, 'es')).toBe(result);
  });
});
