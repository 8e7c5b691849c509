import { describe, expect, it } from 'vitest';
import { NO_NOTES_STATE, type NotesState } from '@corvane/rooms';
import { TEXTS } from '../../lib/i18n.ts';
import type { AiMessage } from '../coordinator/rules.ts';
import {
  aiButtons,
  consentQuestion,
  directionOf,
  dueCards,
  linesOnShow,
  messageText,
  notesPill,
} from './view.ts';

const t = TEXTS.en.ai;
const state = (more: Partial<NotesState> = {}): NotesState => ({
  ...NO_NOTES_STATE,
  enabled: true,
  ...more,
});
const cc = (consent: 'yes' | 'no' | null = null) => ({ on: true, langs: [], consent });

describe('dock buttons', () => {
  const all = { cc: true, notes: true, voice: true };
  const none = { cc: false, notes: false, voice: false };
  const ccOnly = { cc: true, notes: false, voice: false };
  it.each([
    ['room screen hosting', state(), true, undefined, all],
    ['paid person hosting', state(), true, { ai: true }, all],
    [
      'free person hosting, even with subtitles on',
      state({ captions: cc() }),
      true,
      { ai: false },
      none,
    ],
    ['host while AI is not enabled', state({ enabled: false }), true, undefined, none],
    ['guest, subtitles off', state(), false, undefined, none],
    ['guest, subtitles on', state({ captions: cc() }), false, undefined, ccOnly],
    ['free person as guest, subtitles on', state({ captions: cc() }), false, { ai: false }, ccOnly],
    [
      'guest, subtitles on, AI not enabled',
      state({ enabled: false, captions: cc() }),
      false,
      undefined,
      none,
    ],
  ])('%s', (_n, notes, isHost, personal, shown) => {
    expect(aiButtons(notes, isHost, personal)).toEqual(shown);
  });
});

describe('words', () => {
  it.each([
    ['on and live', state({ on: true, consent: 'yes' }), 'live', 'AI Notes on'],
    ['paused', state({ on: true, consent: 'yes' }), 'paused', 'AI Notes on, paused while muted'],
    [
      'declined, which outranks a pause',
      state({ on: true, consent: 'no' }),
      'paused',
      "AI Notes on, this room isn't included",
    ],
  ] as const)('the AI Notes pill %s', (_n, notes, status, text) => {
    expect(notesPill(notes, status, t)).toBe(text);
  });

  it('lower-cases the declined text by the general rules, not the Turkish ones', () => {
    const tr = { ...TEXTS.tr.ai, declined: 'IŞIK dahil değil' };
    expect(notesPill(state({ consent: 'no' }), null, tr)).toBe('AI Notları açık, işik dahil değil');
  });

  it.each([
    [{ kind: 'limit' }, t.limit],
    [{ kind: 'unavailable' }, t.unavailable],
    [{ kind: 'noVoice' }, t.noVoice],
    [{ kind: 'noVoiceMinutes' }, t.noVoiceMinutes],
    [{ kind: 'text', text: 'Meeting not found.' }, 'Meeting not found.'],
    [{ kind: 'text', text: '' }, t.error],
    [null, t.error],
  ] as [AiMessage | null, string][])('message %j reads %j', (message, text) => {
    expect(messageText(message, t)).toBe(text);
  });

  it.each([
    ['the English question', t.capAsk, t.capAsk],
    ['the part before the first "?"', 'Show? Really? Yes', 'Show?'],
    ['a text without "?"', 'Show it', 'Show it?'],
  ])('the consent switch label of %s', (_n, capAsk, label) => {
    expect(consentQuestion(capAsk)).toBe(label);
  });
});

describe('the stage', () => {
  const lines = [{ id: 'a', name: 'Ana', text: 'Hi', speaking: false, at: 0 }];
  it.each([
    ['subtitles on, reading', state({ captions: cc('yes') }), 'de', lines],
    ['subtitles on, hidden', state({ captions: cc('yes') }), 'off', []],
    ['subtitles off', state(), 'de', []],
  ])('lines on show with %s', (_n, notes, readLang, shown) => {
    expect(linesOnShow(notes, readLang, lines)).toEqual(shown);
  });

  it.each([
    ['English', 'Good morning', 'ltr'],
    ['Arabic', 'صباح الخير', 'rtl'],
    ['Hebrew after digits and marks', '12, «בוקר טוב»', 'rtl'],
    ['Latin before Arabic', 'OK صباح', 'ltr'],
    ['Chinese', '早上好', 'ltr'],
    ['no letters at all', '… 42', 'ltr'],
  ])('%s runs %s', (_n, text, dir) => {
    expect(directionOf(text)).toBe(dir);
  });
});

describe('questions due', () => {
  const base = { askHear: false, message: null, error: false };
  it.each([
    ['nothing', state(), base, {}],
    ['a guest while AI Notes wait for an answer', state({ on: true }), base, { notes: true }],
    ['the host never', state({ on: true, isHost: true, captions: cc() }), base, {}],
    ['a guest that answered', state({ on: true, consent: 'no', captions: cc('no') }), base, {}],
    ['a guest while subtitles wait', state({ captions: cc() }), base, { captions: true }],
    ['the listening question', state(), { ...base, askHear: true }, { hear: true }],
    ['the error state alone', state(), { ...base, error: true }, { message: true }],
    ['a message', state(), { ...base, message: { kind: 'limit' } as const }, { message: true }],
  ])('%s', (_n, notes, rest, due) => {
    expect(dueCards({ notes, ...rest })).toEqual({
      hear: false,
      notes: false,
      captions: false,
      message: false,
      ...due,
    });
  });
});
