// The room service records that AI Notes sends and reads: the key answer and
// the transcript segments. Local until the shared AI records are in place.
import { z } from 'zod';

/** A language code as the AI features send it: two or three lower-case letters a to z. */
export const LANG_CODE = /^[a-z]{2,3}$/;
/** Most segments one upload may carry. */
export const MAX_SEGMENTS = 50;
/** Longest text of one segment, in UTF-16 code units. */
export const MAX_SEGMENT_TEXT = 4000;
/** Longest duration of one segment, in milliseconds. */
export const MAX_SEGMENT_MS = 600_000;

const KeyFeaturesSchema = z.object({
  notes: z.boolean(),
  captions: z.boolean(),
  voice: z.boolean().optional(),
});

const KeyResponseSchema = z.object({
  apiKey: z.string(),
  wsUrl: z.string(),
  apiDomain: z.string(),
  model: z.string(),
  region: z.enum(['eu', 'us']),
  until: z.string(),
  languageHints: z.array(z.string()),
  features: KeyFeaturesSchema.optional(),
});
export type KeyResponse = z.output<typeof KeyResponseSchema>;

export function parseKeyResponse(value: unknown): KeyResponse {
  const result = KeyResponseSchema.safeParse(value);
  if (result.success) return result.data;
  const problems = result.error.issues.map((i) => `${i.path.join('.') || 'answer'}: ${i.message}`);
  throw new Error(`Invalid KeyResponse: ${problems.join('; ')}`);
}

/** One finished stretch of speech, as uploaded. */
export interface TranscriptSegment {
  seq: number;
  spokenAt: number;
  durationMs: number;
  text: string;
  language: string | null;
}

export interface SegmentBatch {
  segments: TranscriptSegment[];
}
