// The host's AI Voice pieces of each meeting, held in memory while they are
// fresh: the text as posted, and its audio in each language somebody listens
// in, made as soon as the piece comes (or when it is first asked for).
import { ServiceError } from '../core/errors.ts';
import type { Speaker, Speech } from './speak.ts';
import { oneLine, translates, type Translator } from './translate.ts';

/** Pieces kept per meeting: a listener more than a few pieces behind skips ahead anyway. */
export const MAX_PIECES = 24;
/** Meetings whose pieces are kept; the one used longest ago goes first. */
export const MAX_MEETINGS = 16;

export interface SaidPiece {
  seq: number;
  text: string;
  /** The language it was spoken in; null when not detected. */
  lang: string | null;
}

interface Piece extends SaidPiece {
  audio: Map<string, Promise<Speech>>;
}

interface MeetingVoice {
  pieces: Map<number, Piece>;
  /** Each listener's language, by who they are. */
  listeners: Map<string, string>;
}

export interface DeskNeeds {
  translator: Pick<Translator, 'translate'>;
  speaker: Pick<Speaker, 'speak'>;
  /** Throws the refusal when the meeting's host has no AI Voice left to spend. */
  ensureAllowance: (meetingId: string) => void;
  /** Spends the length of audio just made. */
  spend: (meetingId: string, ms: number) => Promise<void>;
  log: (line: string) => void;
}

export class VoiceDesk {
  private readonly meetings = new Map<string, MeetingVoice>();

  constructor(private readonly n: DeskNeeds) {}

  /** Who listens in which language; `to` null stops preparing for them. */
  listen(meetingId: string, who: string, to: string | null): void {
    const voice = this.voice(meetingId);
    if (to === null) voice.listeners.delete(who);
    else voice.listeners.set(who, to);
  }

  /** The languages listened in, by those of `present` (who are still in the call). */
  languages(meetingId: string, present: (who: string) => boolean): string[] {
    const langs = new Set<string>();
    for (const [who, lang] of this.voice(meetingId).listeners) if (present(who)) langs.add(lang);
    return [...langs];
  }

  /**
   * Keeps a piece and starts its audio in `langs`, except its own language.
   * A number posted again keeps its first text. False when the piece is older
   * than every piece kept and there is no room for it.
   */
  said(meetingId: string, said: SaidPiece, langs: readonly string[]): boolean {
    const { pieces } = this.voice(meetingId);
    let piece = pieces.get(said.seq);
    if (!piece) {
      piece = { ...said, audio: new Map() };
      pieces.set(said.seq, piece);
      if (pieces.size > MAX_PIECES) {
        const oldest = Math.min(...pieces.keys());
        pieces.delete(oldest);
        if (oldest === said.seq) return false;
      }
    }
    for (const lang of langs) {
      if (lang === piece.lang) continue;
      this.prepare(meetingId, piece, lang).catch((err: unknown) =>
        this.n.log(`voice: piece ${said.seq} in ${lang} was not made: ${String(err)}`),
      );
    }
    return true;
  }

  /** A piece's audio in `to`, made now when nobody listened in `to` as it came. */
  audio(meetingId: string, seq: number, to: string): Promise<Speech> {
    const piece = this.voice(meetingId).pieces.get(seq);
    if (!piece)
      return Promise.reject(
        new ServiceError(404, 'no_piece', 'There is no such piece, or it is too old.'),
      );
    return this.prepare(meetingId, piece, to);
  }

  private prepare(meetingId: string, piece: Piece, to: string): Promise<Speech> {
    const made = piece.audio.get(to);
    if (made) return made;
    try {
      this.n.ensureAllowance(meetingId);
    } catch (err) {
      return Promise.reject(err as Error);
    }
    const making = this.make(meetingId, piece, to);
    piece.audio.set(to, making);
    // A failure may be the tools' passing trouble: the next fetch tries again.
    making.catch(() => {
      if (piece.audio.get(to) === making) piece.audio.delete(to);
    });
    return making;
  }

  private async make(meetingId: string, piece: Piece, to: string): Promise<Speech> {
    // Without a translator for the pair, the listener's voice says the words as spoken.
    const words =
      piece.lang === to || translates(piece.lang, to)
        ? await this.n.translator.translate(piece.text, piece.lang, to)
        : oneLine(piece.text);
    if (!words) throw new ServiceError(502, 'no_speech', 'The piece has nothing to say.');
    const speech = await this.n.speaker.speak(words, to);
    await this.n.spend(meetingId, speech.durationMs);
    return speech;
  }

  private voice(meetingId: string): MeetingVoice {
    let voice = this.meetings.get(meetingId);
    if (voice) this.meetings.delete(meetingId);
    else voice = { pieces: new Map(), listeners: new Map() };
    this.meetings.set(meetingId, voice);
    if (this.meetings.size > MAX_MEETINGS) this.meetings.delete(this.meetings.keys().next().value!);
    return voice;
  }
}
