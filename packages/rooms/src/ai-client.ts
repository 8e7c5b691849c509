// Typed calls of the AI routes. They travel like `aiFetch` (the credential
// always, nothing cached, keep-alive on request) and end like every other
// call of the client: the record on 2xx, else the client's refusal (by default
// an ApiError whose `status` and `code` tell the cases apart) or its failure
// for no answer at all.
import {
  encodeConsentBody,
  encodeSegmentBatch,
  encodeSwitchBody,
  parseHostVoice,
  parseKeyResponse,
  parseNotesState,
  SegmentsResultSchema,
  type ConsentBody,
  type HostVoice,
  type KeyResponse,
  type NotesState,
  type SegmentsResult,
  type TranscriptSegment,
} from './ai.ts';
import { AI, type AiRoute } from './routes.ts';

export interface AiCallOptions {
  /** Any JSON value; sent as JSON when given, which makes the request a POST. */
  body?: unknown;
  /** Lets the request finish after the page that sent it has gone. */
  keepalive?: boolean;
}

/** One AI request of one meeting whose 2xx answer goes through `parse`. */
export type AiCall = <T>(
  credential: string,
  code: string,
  route: AiRoute,
  parse: (body: unknown) => T,
  o: AiCallOptions,
) => Promise<T>;

/** The answer to an upload: an answer that can't be read counts as {}. */
function readSegmentsResult(body: unknown): SegmentsResult {
  const result = SegmentsResultSchema.safeParse(body);
  return result.success ? result.data : {};
}

export function aiMethods(ai: AiCall) {
  return {
    /** GET /notes: the AI state of the call for this participant. */
    notesState: (credential: string, code: string): Promise<NotesState> =>
      ai(credential, code, AI.notes, parseNotesState, {}),

    /** POST /notes: the host switches AI Notes; keep-alive for the last switch of a call. */
    setNotes: (
      credential: string,
      code: string,
      on: boolean,
      o: { keepalive?: boolean } = {},
    ): Promise<NotesState> =>
      ai(credential, code, AI.notes, parseNotesState, { ...o, body: encodeSwitchBody({ on }) }),

    /** POST /notes/consent: this participant's answer for AI Notes or subtitles. */
    answerConsent: (credential: string, code: string, body: ConsentBody): Promise<NotesState> =>
      ai(credential, code, AI.consent, parseNotesState, { body: encodeConsentBody(body) }),

    /** POST /captions: the host switches subtitles. */
    setCaptions: (credential: string, code: string, on: boolean): Promise<NotesState> =>
      ai(credential, code, AI.captions, parseNotesState, { body: encodeSwitchBody({ on }) }),

    /** POST /notes/key: a single-use key of the speech service, lasting about a minute. */
    notesKey: (credential: string, code: string): Promise<KeyResponse> =>
      ai(credential, code, AI.key, parseKeyResponse, { body: {} }),

    /**
     * POST /notes/segments with 1 to 50 segments in the order they were made.
     * A refusal's `status` says whether to drop the batch (403, 422) or retry.
     */
    uploadSegments: (
      credential: string,
      code: string,
      segments: readonly TranscriptSegment[],
      o: { keepalive?: boolean } = {},
    ): Promise<SegmentsResult> =>
      ai(credential, code, AI.segments, readSegmentsResult, {
        ...o,
        body: encodeSegmentBatch({ segments: [...segments] }),
      }),

    /** GET /voice: whether the host can speak through AI Voice (host screen only). */
    hostVoice: (credential: string, code: string): Promise<HostVoice> =>
      ai(credential, code, AI.voice, parseHostVoice, {}),

    /** POST /voice: the host switches AI Voice. */
    setVoice: (credential: string, code: string, on: boolean): Promise<HostVoice> =>
      ai(credential, code, AI.voice, parseHostVoice, { body: encodeSwitchBody({ on }) }),
  };
}
