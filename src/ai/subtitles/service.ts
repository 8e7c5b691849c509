// The reader's one room service call, behind a port so that tests answer it by hand.
import { AI, readJsonText, readTranslation, translateBody } from '@corvane/rooms';
import { aiFetch as appAiFetch, type AiFetch } from '../../lib/api.ts';

/**
 * Translates one phrase from `from` (or an unknown language) into `to`. Never
 * fails: anything but a translation comes back as "".
 */
export type Translate = (text: string, from: string | null, to: string) => Promise<string>;

/** `Translate` through POST /captions/translate of one meeting. */
export function roomTranslate(
  code: string,
  secret: string,
  fetch: AiFetch = appAiFetch,
): Translate {
  return async (text, from, to) => {
    try {
      const res = await fetch(secret, code, AI.translate, {
        body: translateBody(text, from, to),
      });
      if (!res.ok) return '';
      return readTranslation(readJsonText(await res.text()));
    } catch {
      return '';
    }
  };
}
