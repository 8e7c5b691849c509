import { describe, expect, it } from 'vitest';
import type { AiFetch } from '../../lib/api.ts';
import { roomTranslate } from './service.ts';

type Call = { secret: string; code: string; path: string; body: unknown };

function fetchAnswering(answer: () => Promise<Response>) {
  const calls: Call[] = [];
  const fetch: AiFetch = (secret, code, path, o) => {
    calls.push({ secret, code, path, body: o?.body });
    return answer();
  };
  return { calls, fetch };
}

describe('roomTranslate', () => {
  it('posts the phrase cut to 1000 characters, from only as a language code', async () => {
    const { calls, fetch } = fetchAnswering(async () => Response.json({ text: 'Hello' }));
    const translate = roomTranslate('abcdefghjkmn', 'secret', fetch);
    expect(await translate('x'.repeat(1200), 'de-DE', 'en')).toBe('Hello');
    expect(calls).toEqual([
      {
        secret: 'secret',
        code: 'abcdefghjkmn',
        path: '/captions/translate',
        body: { text: 'x'.repeat(1000), from: null, to: 'en' },
      },
    ]);
  });

  it.each([
    ['a refusal', async () => Response.json({ text: 'Hello' }, { status: 500 })],
    ['an answer without text', async () => Response.json({ translation: 'Hello' })],
    ['a text that is not text', async () => Response.json({ text: 42 })],
    ['an answer that is not JSON', async () => new Response('<html>')],
    ['no answer at all', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('gives "" for %s', async (_n, answer) => {
    const { fetch } = fetchAnswering(answer);
    expect(await roomTranslate('abcdefghjkmn', 's', fetch)('Hallo', 'de', 'en')).toBe('');
  });
});
