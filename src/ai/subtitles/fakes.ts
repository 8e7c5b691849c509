// A translation port answered by hand, and caption builders, for unit tests here
// and for the coordinator's.
import type { Caption } from './message.ts';
import type { Translate } from './service.ts';

export interface TranslateCall {
  text: string;
  from: string | null;
  to: string;
  answer(text: string): Promise<void>;
  fail(): Promise<void>;
}

/** A `Translate` whose every request waits until the test answers it. */
export function fakeTranslate() {
  const calls: TranslateCall[] = [];
  const translate: Translate = (text, from, to) =>
    new Promise<string>((resolve, reject) => {
      calls.push({
        text,
        from,
        to,
        answer: async (t) => {
          resolve(t);
          await settled();
        },
        fail: async () => {
          reject(new Error('no answer'));
          await settled();
        },
      });
    });
  return { calls, translate };
}

/** Lets answered promises run their callbacks. */
export async function settled(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

/** A draft of sentence `u` whose finished text is `z`. */
export function draft(z: string, ol: string | null = 'de', u = 0, o = z): Caption {
  return { o, z, ol, f: false, u };
}

/** The update that ends sentence `u` with the finished text `z`. */
export function final(z: string, ol: string | null = 'de', u = 0): Caption {
  return { o: z, z, ol, f: true, u };
}
