// Turns the other participants' captions into lines in this screen's reading
// language. Only finished words are translated, a phrase at a time; answers
// come back in any order and are put into the place their phrase was given
// when it was sent, so a line always reads in spoken order.
import type { Caption } from './message.ts';
import { lineText, phraseReady } from './phrases.ts';
import { roomTranslate, type Translate } from './service.ts';

/** One line to show. */
export interface SubtitleLine {
  /** The speaker's participant identity. */
  id: string;
  /** The speaker's display name. */
  name: string;
  /** The translated words of the current sentence that are ready. */
  text: string;
  /** True while the sentence is still going on (drawn as a draft). */
  speaking: boolean;
  /** When the speaker's last update arrived, epoch milliseconds. */
  at: number;
}

/** A line stays this long after its speaker's last update while they speak… */
export const SPEAKING_TTL_MS = 15_000;
/** …and this long once the sentence ended. */
export const ENDED_TTL_MS = 6_000;
/** Lines of at most this many speakers show, the ones heard last. */
export const MAX_LINES = 2;

// A phrase's place in its sentence: the translation once it came (empty when
// it failed), null while it is under way. Answers write into their own slot,
// so one that arrives after the slot left the sentence changes nothing shown.
interface Slot {
  text: string | null;
}

interface Speaker {
  name: string;
  u: number;
  /** Characters of the sentence's finished text already dealt with. */
  sent: number;
  pieces: Slot[];
  speaking: boolean;
  at: number;
}

export interface SubtitleReaderOptions {
  code: string;
  secret: string;
  /** Called whenever the lines to show may have changed. */
  onChange: () => void;
  /** By default the room service's translation route. */
  translate?: Translate;
  /** By default the wall clock. */
  now?: () => number;
}

export class SubtitleReader {
  readonly #onChange: () => void;
  readonly #translate: Translate;
  readonly #now: () => number;
  // Identities in the order they were entered; a replaced entry keeps its place.
  readonly #speakers = new Map<string, Speaker>();
  #lang: string | null = null;

  constructor(options: SubtitleReaderOptions) {
    this.#onChange = options.onChange;
    this.#translate = options.translate ?? roomTranslate(options.code, options.secret);
    this.#now = options.now ?? Date.now;
  }

  /** The reading language; null or "off" shows nothing. A change forgets every speaker. */
  setLanguage(lang: string | null): void {
    const next = lang === null || lang === '' || lang === 'off' ? null : lang;
    if (next === this.#lang) return;
    this.#lang = next;
    this.#speakers.clear();
    this.#onChange();
  }

  /** One caption from the participant `id`, shown as `name`. */
  ingest(caption: Caption, id: string, name: string): void {
    const lang = this.#lang;
    if (lang === null) return;

    let entry = this.#speakers.get(id);
    if (entry === undefined || entry.u !== caption.u) {
      entry = { name, u: caption.u, sent: 0, pieces: [], speaking: true, at: 0 };
      this.#speakers.set(id, entry);
    }
    entry.name = name === '' ? id : name;
    entry.at = this.#now();
    entry.speaking = !caption.f;

    const { z } = caption;
    if (caption.ol === lang) {
      // Words in the reader's own language are heard, never shown.
      entry.pieces = [];
      entry.sent = z.length;
      this.#onChange();
      return;
    }

    const waiting = z.slice(entry.sent).trim();
    if (phraseReady(waiting, caption.f)) {
      entry.sent = z.length;
      const slot: Slot = { text: null };
      entry.pieces.push(slot);
      this.#send(slot, entry, id, waiting, caption.ol, lang);
    }
    this.#onChange();
  }

  /** The lines to show at `now`; forgets speakers whose time is up. */
  lines(now: number = this.#now()): SubtitleLine[] {
    const lines: SubtitleLine[] = [];
    for (const [id, entry] of this.#speakers) {
      const ttl = entry.speaking ? SPEAKING_TTL_MS : ENDED_TTL_MS;
      if (now - entry.at > ttl) {
        this.#speakers.delete(id);
        continue;
      }
      const text = lineText(entry.pieces.map((slot) => slot.text));
      if (text !== '') {
        lines.push({ id, name: entry.name, text, speaking: entry.speaking, at: entry.at });
      }
    }
    // Array sort is stable: equal times keep the speakers' order.
    lines.sort((a, b) => a.at - b.at);
    return lines.slice(-MAX_LINES);
  }

  #send(
    slot: Slot,
    entry: Speaker,
    id: string,
    phrase: string,
    from: string | null,
    to: string,
  ): void {
    const settle = (text: string) => {
      // A newer sentence or another reading language makes the answer moot.
      if (this.#speakers.get(id) !== entry || this.#lang !== to) return;
      slot.text = text;
      this.#onChange();
    };
    let pending: Promise<string>;
    try {
      pending = this.#translate(phrase, from, to);
    } catch {
      pending = Promise.resolve('');
    }
    pending.then(
      (text) => settle(typeof text === 'string' ? text.trim() : ''),
      () => settle(''),
    );
  }
}
