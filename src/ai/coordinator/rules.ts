// What the AI state of a call means for this screen: pure answers to "is
// there a session", "which language does the reader read", "is the host's
// own voice muted". The controller asks them after every change.
import { FALLBACK_MESSAGE, isApiError, type HostVoice, type NotesState } from '@corvane/rooms';

/** Subtitle and listening languages. */
export const CAP_LANGS = ['en', 'tr', 'de', 'nl', 'ru', 'bg', 'es', 'ar', 'zh'] as const;

/** A message for the room: one of the named cases or a free text from the service. */
export type AiMessage =
  | { kind: 'unavailable' }
  | { kind: 'limit' }
  | { kind: 'noVoice' }
  | { kind: 'noVoiceMinutes' }
  | { kind: 'text'; text: string };

export const POLL_MS = 15_000;
export const LINES_EVERY_MS = 1000;

export function firstReadLang(locale: string): string {
  return (CAP_LANGS as readonly string[]).includes(locale) ? locale : 'en';
}

export const notesActive = (s: NotesState): boolean => s.on && s.consent === 'yes';
export const captionsActive = (s: NotesState): boolean =>
  s.captions?.on === true && s.captions.consent === 'yes';
export const voiceOn = (s: NotesState): boolean => s.voice?.on === true;

/** The reader's language: none while subtitles are off in the call or the screen reads none. */
export function readerLanguage(readLang: string, s: NotesState): string | null {
  return s.captions?.on === true && readLang !== 'off' ? readLang : null;
}

/** What a listening screen knows about the host's voice. */
export interface Listening {
  isHost: boolean;
  voiceOn: boolean;
  hearVoice: boolean;
  hearLang: string;
  healthy: boolean;
  /** The host's spoken language; null until the first announcement said it. */
  hostSpoken: string | null;
  hostOnly: boolean;
  voiceHost: string | null;
}

const wantsTranslation = (l: Listening) => !l.isHost && l.voiceOn && l.hearVoice;

export function playerLanguage(l: Listening): string | null {
  return wantsTranslation(l) ? l.hearLang : null;
}

export function dubbing(l: Listening): boolean {
  return wantsTranslation(l) && l.healthy && l.hearLang !== l.hostSpoken;
}

/**
 * Whose own sound this screen mutes. The host's spoken language is unknown
 * until the first announcement, so the host is muted from the first hello on;
 * a listener of the host's own language hears the host as is.
 */
export function muteHost(l: Listening): string | null {
  if (l.isHost || !l.voiceOn || l.hearLang === l.hostSpoken) return null;
  return dubbing(l) || l.hostOnly ? l.voiceHost : null;
}

/**
 * The message for a refused switch, or null when no answer came at all.
 * `limit` is what "plan_limit" means for this kind of switch.
 */
export function refusalOf(failure: unknown, limit: AiMessage): AiMessage | null {
  if (!isApiError(failure)) return { kind: 'text', text: '' };
  if (failure.status === 0) return null;
  if (failure.code === 'plan_limit') return limit;
  if (failure.code === 'feature_disabled') return { kind: 'unavailable' };
  // The client fills in a general text when the body had none; the panels show their own then.
  return { kind: 'text', text: failure.message === FALLBACK_MESSAGE ? '' : failure.message };
}

/** Why switching AI Voice on goes nowhere, judged by the last known host voice. */
export function voiceRefusal(voice: HostVoice | null): AiMessage | null {
  if (voice === null || voice.available) return null;
  if (voice.reason === 'no_voice') return { kind: 'noVoice' };
  if (voice.reason === 'no_minutes') return { kind: 'noVoiceMinutes' };
  return { kind: 'unavailable' };
}
