// Reading the key route's answers: the refusal's message, the key itself,
// and what the first key decides about the whole session.
import type { ConnectionDetails } from '../speech/recording.ts';
import type { RecognitionSettings } from '../speech/wire.ts';
import type { NotesAnswer } from './api.ts';
import { parseKeyResponse, type KeyResponse } from '@corvane/rooms';

/** End-of-utterance delays: quick for AI Voice, a little longer for subtitles. */
export const VOICE_DELAY_MS = 700;
export const CAPTIONS_DELAY_MS = 1000;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The error body's message, or the status when the body has none. */
export function refusalMessage({ status, body }: NotesAnswer): string {
  const error = isRecord(body) ? body.error : undefined;
  const message = isRecord(error) ? error.message : undefined;
  if (typeof message === 'string' && message.trim() !== '') return message;
  return `AI Notes couldn't start (${status})`;
}

/** A 2xx answer's key; throws with a readable message when it isn't one. */
export function readKey(body: unknown): KeyResponse {
  try {
    return parseKeyResponse(body);
  } catch (failure) {
    const why = failure instanceof Error ? failure.message : String(failure);
    throw new Error(`AI Notes couldn't start: the speech key was malformed (${why}).`, {
      cause: failure,
    });
  }
}

/** The recognition settings of the first key; later keys don't change them. */
export function settingsOf(key: KeyResponse): RecognitionSettings {
  const settings: RecognitionSettings = { model: key.model, languageHints: key.languageHints };
  const delay =
    key.features?.voice === true
      ? VOICE_DELAY_MS
      : key.features?.captions === true
        ? CAPTIONS_DELAY_MS
        : undefined;
  // Left out, the speech service's own default applies.
  if (delay !== undefined) settings.maxEndpointDelayMs = delay;
  return settings;
}

/** What the speech client needs for one connection; the region only when it is "eu". */
export function toDetails(key: KeyResponse): ConnectionDetails {
  const details: ConnectionDetails = {
    apiKey: key.apiKey,
    wsUrl: key.wsUrl,
    apiDomain: key.apiDomain,
  };
  if (key.region === 'eu') details.region = 'eu';
  return details;
}
