// Decoded copies of the board's pictures, loaded once per address for as long
// as the canvas exists. A picture that fails is skipped, never retried: the
// rest of the board stays usable and its box stays empty.
import { useEffect, useRef, useState } from 'react';
import type { Picture } from './paint.ts';

export interface Pictures {
  pictures: ReadonlyMap<string, Picture>;
  /** Raised by one each time a picture is added. */
  version: number;
}

/** Resolves a picture's `src` against a base address; absolute addresses stay as they are. */
export function resolveAgainst(base: string | undefined): (src: string) => string {
  return (src) => {
    if (!base) return src;
    try {
      return new URL(src, base).href;
    } catch {
      return src;
    }
  };
}

async function load(address: string, token: string | undefined): Promise<[Picture, string]> {
  const headers: Record<string, string> = {};
  if (token) headers.authorization = `Bearer ${token}`;
  const reply = await fetch(address, { headers });
  if (!reply.ok) throw new Error(`picture ${reply.status}`);
  const blob = await reply.blob();
  const local = URL.createObjectURL(blob);
  try {
    const img = new Image();
    img.src = local;
    await img.decode();
    return [img as Picture, local];
  } catch (err) {
    URL.revokeObjectURL(local);
    throw err;
  }
}

export function usePictures(
  srcs: readonly string[],
  resolve: (src: string) => string,
  token?: string,
): Pictures {
  const asked = useRef(new Set<string>());
  const locals = useRef<string[]>([]);
  const alive = useRef(true);
  const [state, setState] = useState<Pictures>(() => ({ pictures: new Map(), version: 0 }));

  useEffect(() => {
    alive.current = true;
    const made = locals.current;
    return () => {
      alive.current = false;
      for (const local of made.splice(0)) URL.revokeObjectURL(local);
    };
  }, []);

  useEffect(() => {
    for (const src of srcs) {
      if (asked.current.has(src)) continue;
      // Marked before the request starts, so it is never requested twice.
      asked.current.add(src);
      load(resolve(src), token).then(
        ([picture, local]) => {
          if (!alive.current) {
            URL.revokeObjectURL(local);
            return;
          }
          locals.current.push(local);
          setState((s) => {
            const pictures = new Map(s.pictures);
            pictures.set(src, picture);
            return { pictures, version: s.version + 1 };
          });
        },
        () => {
          // Silent and final for the life of this canvas.
        },
      );
    }
  }, [srcs, resolve, token]);

  return state;
}
