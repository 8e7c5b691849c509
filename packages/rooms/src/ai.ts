// Records of the AI routes under {base}/meetings/{code}/ai. As with the other
// records, the local room service checks request bodies and builds answers
// with these very definitions, and the client reads answers through them.
import { z } from 'zod';
import { parseWith } from './contracts.ts';
import { expecting, flag, oneOf, record, text, unitsBetween, wholeBetween } from './fields.ts';

/** A language code as the AI features send it: two or three lower-case letters a to z. */
export const LANG_CODE = /^[a-z]{2,3}$/;

/** Most segments one upload may carry. */
export const MAX_SEGMENTS = 50;
/** Longest text of one segment, in UTF-16 code units. */
export const MAX_SEGMENT_TEXT = 4000;
/** Longest duration of one segment, in milliseconds. */
export const MAX_SEGMENT_MS = 600_000;

const MAX_WHOLE = Number.MAX_SAFE_INTEGER;

const answerOrNull = () =>
  z.enum(['yes', 'no'], { error: expecting('"yes", "no" or null') }).nullable();

const langCode = () => {
  const what = 'a language code of two or three letters a-z';
  return z.string({ error: expecting(what) }).regex(LANG_CODE, { error: `expected ${what}` });
};

// ---------------------------------------------------------------------------
// Answers

/** What the room service says about AI in a call, for the participant asking. */
export const NotesStateSchema = record({
  on: flag(),
  consent: answerOrNull(),
  isHost: flag(),
  enabled: flag(),
  configured: flag(),
  captions: record({
    on: flag(),
    langs: z.array(text(), { error: expecting('a list of language codes') }),
    consent: answerOrNull(),
  }).optional(),
  voice: record({ on: flag() }).optional(),
});
export type NotesState = z.output<typeof NotesStateSchema>;
export type Consent = NotesState['consent'];

/** The state before the room service answered at all. */
export const NO_NOTES_STATE: NotesState = {
  on: false,
  consent: null,
  isHost: false,
  enabled: false,
  configured: false,
};

export const VOICE_REASONS = ['not_host', 'unavailable', 'no_voice', 'no_minutes'] as const;

/** Whether the host's screen can speak through AI Voice now. */
export const HostVoiceSchema = record({
  on: flag(),
  available: flag(),
  reason: oneOf(VOICE_REASONS).nullable(),
  minutesLeft: wholeBetween(0, MAX_WHOLE).optional(),
});
export type HostVoice = z.output<typeof HostVoiceSchema>;
export type VoiceReason = (typeof VOICE_REASONS)[number];

/** What the participant agreed to, as the key route reports it. */
export const KeyFeaturesSchema = record({
  notes: flag(),
  captions: flag(),
  voice: flag().optional(),
});
export type KeyFeatures = z.output<typeof KeyFeaturesSchema>;

/** The answer of POST /notes/key: one temporary key of the speech service. */
export const KeyResponseSchema = record({
  apiKey: text(),
  wsUrl: text(),
  apiDomain: text(),
  model: text(),
  region: oneOf(['eu', 'us']),
  until: text(),
  languageHints: z.array(text(), { error: expecting('a list of language codes') }),
  features: KeyFeaturesSchema.optional(),
});
export type KeyResponse = z.output<typeof KeyResponseSchema>;

/** The answer of POST /notes/segments; `stop` asks the session to stop. */
export const SegmentsResultSchema = record({
  stop: flag().optional(),
});
export type SegmentsResult = z.output<typeof SegmentsResultSchema>;

// ---------------------------------------------------------------------------
// Requests

/** One finished stretch of speech. */
export const TranscriptSegmentSchema = record({
  seq: wholeBetween(0, MAX_WHOLE),
  spokenAt: wholeBetween(0, MAX_WHOLE),
  durationMs: wholeBetween(0, MAX_SEGMENT_MS),
  text: z
    .string({ error: expecting(`text of 1 to ${MAX_SEGMENT_TEXT} characters`) })
    .refine(unitsBetween(1, MAX_SEGMENT_TEXT), {
      error: `expected text of 1 to ${MAX_SEGMENT_TEXT} characters`,
    }),
  language: langCode().nullable(),
});
export type TranscriptSegment = z.output<typeof TranscriptSegmentSchema>;

/** The body of POST /notes/segments: 1 to 50 segments in the order they were made. */
export const SegmentBatchSchema = record({
  segments: z
    .array(TranscriptSegmentSchema, { error: expecting('a list of segments') })
    .min(1, { error: 'expected at least one segment' })
    .max(MAX_SEGMENTS, { error: `expected at most ${MAX_SEGMENTS} segments` }),
});
export type SegmentBatch = z.output<typeof SegmentBatchSchema>;

/** The body of POST /notes, /captions and /voice: the host switches a feature. */
export const SwitchBodySchema = record({ on: flag() });
export type SwitchBody = z.output<typeof SwitchBodySchema>;

export const CONSENT_FEATURES = ['notes', 'captions'] as const;
export type ConsentFeature = (typeof CONSENT_FEATURES)[number];

/** The body of POST /notes/consent: this participant's answer for one feature. */
export const ConsentBodySchema = record({
  consent: oneOf(['yes', 'no']),
  feature: oneOf(CONSENT_FEATURES),
});
export type ConsentBody = z.output<typeof ConsentBodySchema>;

// Encoders: members in the order of the records.

export function encodeSwitchBody(body: SwitchBody) {
  return { on: body.on };
}

export function encodeConsentBody(body: ConsentBody) {
  return { consent: body.consent, feature: body.feature };
}

export function encodeSegment(s: TranscriptSegment) {
  return {
    seq: s.seq,
    spokenAt: s.spokenAt,
    durationMs: s.durationMs,
    text: s.text,
    language: s.language,
  };
}

export function encodeSegmentBatch(body: SegmentBatch) {
  return { segments: body.segments.map(encodeSegment) };
}

// ---------------------------------------------------------------------------
// Parse operations

export const parseNotesState = (v: unknown): NotesState =>
  parseWith('NotesState', NotesStateSchema, v);
export const parseHostVoice = (v: unknown): HostVoice => parseWith('HostVoice', HostVoiceSchema, v);
export const parseKeyResponse = (v: unknown): KeyResponse =>
  parseWith('KeyResponse', KeyResponseSchema, v);
export const parseSegmentsResult = (v: unknown): SegmentsResult =>
  parseWith('SegmentsResult', SegmentsResultSchema, v);
export const parseSegmentBatch = (v: unknown): SegmentBatch =>
  parseWith('SegmentBatch', SegmentBatchSchema, v);
export const parseSwitchBody = (v: unknown): SwitchBody =>
  parseWith('SwitchBody', SwitchBodySchema, v);
export const parseConsentBody = (v: unknown): ConsentBody =>
  parseWith('ConsentBody', ConsentBodySchema, v);
