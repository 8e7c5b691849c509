// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resolveAgainst, usePictures } from './usePictures.ts';

interface Call {
  url: string;
  auth: string | null;
}

let calls: Call[];
let replies: Map<string, () => Promise<Response>>;
let revoked: string[];

beforeEach(() => {
  calls = [];
  replies = new Map();
  revoked = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init?: RequestInit) => {
      const headers = new Headers(init?.headers);
      calls.push({ url, auth: headers.get('authorization') });
      const reply = replies.get(url);
      return reply ? reply() : new Response(new Blob(['png']), { status: 200 });
    }),
  );
  let n = 0;
  URL.createObjectURL = vi.fn(() => `blob:local-${++n}`);
  URL.revokeObjectURL = vi.fn((u: string) => void revoked.push(u));
  vi.stubGlobal(
    'Image',
    class {
      src = '';
      width = 10;
      height = 10;
      decode() {
        return Promise.resolve();
      }
    },
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const same = (s: string) => s;
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe('usePictures', () => {
  it('fetches each address once, keeps what loaded, and raises the version per picture', async () => {
    const { result, rerender } = renderHook(({ srcs }) => usePictures(srcs, same), {
      initialProps: { srcs: ['/a.png', '/b.png'] },
    });
    await settle();
    expect(result.current.version).toBe(2);
    rerender({ srcs: ['/b.png', '/a.png', '/c.png'] });
    await settle();
    expect(calls.map((c) => c.url)).toEqual(['/a.png', '/b.png', '/c.png']);
    expect([...result.current.pictures.keys()].sort()).toEqual(['/a.png', '/b.png', '/c.png']);
    expect(result.current.version).toBe(3);
  });

  it.each([
    { name: 'a failure status', reply: () => Promise.resolve(new Response('no', { status: 404 })) },
    { name: 'no network', reply: () => Promise.reject(new TypeError('offline')) },
  ])('after $name the picture is never asked again', async ({ reply }) => {
    replies.set('/bad.png', reply);
    const { result, rerender } = renderHook(({ srcs }) => usePictures(srcs, same), {
      initialProps: { srcs: ['/bad.png'] },
    });
    await settle();
    rerender({ srcs: ['/bad.png', '/good.png'] });
    await settle();
    expect(calls.map((c) => c.url)).toEqual(['/bad.png', '/good.png']);
    expect([...result.current.pictures.keys()]).toEqual(['/good.png']);
  });

  it('a picture added while another is still loading: both arrive', async () => {
    let finish: () => void = () => {};
    replies.set(
      '/slow.png',
      () =>
        new Promise<Response>((r) => {
          finish = () => r(new Response(new Blob(['x']), { status: 200 }));
        }),
    );
    const { result, rerender } = renderHook(({ srcs }) => usePictures(srcs, same), {
      initialProps: { srcs: ['/slow.png'] },
    });
    rerender({ srcs: ['/slow.png', '/fast.png'] });
    await settle();
    finish();
    await settle();
    expect([...result.current.pictures.keys()].sort()).toEqual(['/fast.png', '/slow.png']);
  });

  it('a new canvas fetches again; one that went away keeps nothing and releases it', async () => {
    let finish: () => void = () => {};
    replies.set(
      '/a.png',
      () =>
        new Promise<Response>((r) => {
          finish = () => r(new Response(new Blob(['x']), { status: 200 }));
        }),
    );
    const first = renderHook(() => usePictures(['/a.png'], same));
    first.unmount();
    finish();
    await settle();
    expect(revoked).toEqual(['blob:local-1']);
    replies.delete('/a.png');
    const second = renderHook(() => usePictures(['/a.png'], same));
    await settle();
    expect(calls).toHaveLength(2);
    expect(second.result.current.pictures.has('/a.png')).toBe(true);
    second.unmount();
    expect(revoked).toEqual(['blob:local-1', 'blob:local-2']);
  });

  it.each([
    { token: undefined, auth: null },
    { token: '', auth: null },
    { token: 'abc', auth: 'Bearer abc' },
  ])('with token $token the request carries authorization $auth', async ({ token, auth }) => {
    renderHook(() => usePictures(['/a.png'], same, token));
    await settle();
    expect(calls).toEqual([{ url: '/a.png', auth }]);
  });
});

describe('resolveAgainst', () => {
  it.each([
    {
      base: 'http://127.0.0.1:8787',
      src: '/v1/pictures/a.png',
      want: 'http://127.0.0.1:8787/v1/pictures/a.png',
    },
    {
      base: 'https://api.example.test/',
      src: 'pictures/a.png',
      want: 'https://api.example.test/pictures/a.png',
    },
    {
      base: 'http://127.0.0.1:8787',
      src: 'https://cdn.example.test/a.png',
      want: 'https://cdn.example.test/a.png',
    },
    {
      base: 'http://127.0.0.1:8787',
      src: 'data:image/png;base64,AAAA',
      want: 'data:image/png;base64,AAAA',
    },
    { base: undefined, src: '/a.png', want: '/a.png' },
  ])('$src against $base', ({ base, src, want }) => {
    expect(resolveAgainst(base)(src)).toBe(want);
  });
});
