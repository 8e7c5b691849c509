// What the call wall shows of the AI features, worked out from the
// coordinator's record alone: which dock buttons, which cards, which words.
// Kept free of React so every rule can be checked with a table.
import type { NotesState } from '@corvane/rooms';
import type { Texts } from '../../lib/i18n.ts';
import type { NotesStatus } from '../notes/session.ts';
import type { AiMessage } from '../coordinator/rules.ts';
import type { SubtitleLine } from '../subtitles/reader.ts';

type AiTexts = Texts['ai'];

/** Which of the dock's AI buttons this screen shows. */
export interface AiButtons {
  cc: boolean;
  notes: boolean;
  voice: boolean;
}

/**
 * A meeting-room screen always may; a person only when the plan includes AI. A guest reads the
 * host's subtitles whatever the plan: the host pays for them.
 */
export function aiButtons(
  notes: NotesState,
  isHost: boolean,
  personal: { ai: boolean } | undefined,
): AiButtons {
  const aiOk = personal ? personal.ai : true;
  const hosting = isHost && notes.enabled && aiOk;
  const cc = notes.enabled && (isHost ? aiOk : notes.captions?.on === true);
  return { cc, notes: hosting, voice: hosting };
}

export const captionsOn = (notes: NotesState): boolean => notes.captions?.on === true;

/** The subtitle lines on show: none while subtitles are off in the call or this screen reads none. */
export function linesOnShow(
  notes: NotesState,
  readLang: string,
  lines: readonly SubtitleLine[],
): readonly SubtitleLine[] {
  return captionsOn(notes) && readLang !== 'off' ? lines : [];
}

/** The AI Notes pill's words: whether this room is left out matters more than a pause. */
export function notesPill(notes: NotesState, status: NotesStatus | null, t: AiTexts): string {
  // The general Unicode rules, not the screen language's: the text must read the same everywhere.
  if (notes.consent === 'no') return `${t.notesOn}, ${t.declined.toLowerCase()}`;
  if (status === 'paused') return `${t.notesOn}, ${t.notesPaused}`;
  return t.notesOn;
}

/** The message card's paragraph; an empty refusal falls back to the general error text. */
export function messageText(message: AiMessage | null, t: AiTexts): string {
  if (!message) return t.error;
  switch (message.kind) {
    case 'limit':
      return t.limit;
    case 'unavailable':
      return t.unavailable;
    case 'noVoice':
      return t.noVoice;
    case 'noVoiceMinutes':
      return t.noVoiceMinutes;
    case 'text':
      return message.text || t.error;
  }
}

/** The subtitle consent switch's label: the question itself, without what leads up to it. */
export function consentQuestion(capAsk: string): string {
  const end = capAsk.indexOf('?');
  return `${end < 0 ? capAsk : capAsk.slice(0, end)}?`;
}

/** Which cards of the questions panel are due, in their order. */
export interface DueCards {
  hear: boolean;
  notes: boolean;
  captions: boolean;
  message: boolean;
}

export function dueCards(ai: {
  notes: NotesState;
  askHear: boolean;
  message: AiMessage | null;
  error: boolean;
}): DueCards {
  const { notes } = ai;
  return {
    hear: ai.askHear,
    notes: !notes.isHost && notes.on && notes.consent === null,
    captions: !notes.isHost && captionsOn(notes) && notes.captions?.consent === null,
    message: ai.message !== null || ai.error,
  };
}

// Hebrew, Arabic, Syriac, Thaana, N'Ko and the other right-to-left blocks, with their
// presentation forms; any other letter counts as left to right.
const RTL = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]|[\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;
const STRONG = /[\p{L}]/u;

/** A line's direction, from the first letter of its own words (not the speaker's name). */
export function directionOf(text: string): 'ltr' | 'rtl' {
  for (const ch of text) {
    if (STRONG.test(ch)) return RTL.test(ch) ? 'rtl' : 'ltr';
  }
  return 'ltr';
}
