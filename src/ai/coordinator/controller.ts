// The AI features of one call screen without any framework: the room
// service's AI state, at most one AI Notes session, the subtitle reader, and
// AI Voice's speaker (host) or player (everyone else). Owners call `update`
// with the call's inputs whenever they change, subscribe, and read `snapshot()`.
import { NO_NOTES_STATE, type HostVoice, type NotesState } from '@corvane/rooms';
import { realTimers, type Timers } from '../../lib/timers.ts';
import type { Caption } from '../notes/captions.ts';
import type { NotesStatus } from '../notes/session.ts';
import {
  CAPTIONS_TOPIC,
  encodeCaption,
  isReliable,
  parseCaptionMessage,
} from '../subtitles/message.ts';
import type { SubtitleLine } from '../subtitles/reader.ts';
import {
  announcement,
  encodeVoice,
  parseVoiceMessage,
  VoiceHellos,
  VOICE_TOPIC,
} from '../voice/message.ts';
import {
  defaultParts,
  type AiApi,
  type AiParts,
  type Player,
  type Reader,
  type Session,
  type Speaker,
} from './parts.ts';
import type { AiRoom, DataListener } from './room.ts';
import * as rules from './rules.ts';
import type { AiMessage } from './rules.ts';

export interface AiInputs {
  room: AiRoom | null;
  code: string;
  secret: string;
  /** The local microphone publication's track; null while there is none. */
  micTrack: MediaStreamTrack | null;
  micOn: boolean;
  /** The profile's language. */
  locale: string;
}

/** Everything the call screen's AI pieces read and do. */
export interface Ai {
  notes: NotesState;
  status: NotesStatus | null;
  message: AiMessage | null;
  busy: boolean;
  lines: SubtitleLine[];
  readLang: string;
  hearVoice: boolean;
  hearLang: string;
  dubbing: boolean;
  muteHost: string | null;
  voiceOn: boolean;
  askHear: boolean;
  hostVoice: HostVoice | null;
  onlyTranslation: boolean;
  error: boolean;
  chooseHear(lang: string): void;
  reaskHear(): void;
  clearMessage(): void;
  setReadLang(lang: string): void;
  setHearVoice(on: boolean): void;
  setOnlyTranslation(on: boolean): void;
  setNotesOn(on: boolean): Promise<boolean>;
  setCaptionsOn(on: boolean): Promise<boolean>;
  setVoiceOn(on: boolean): Promise<boolean>;
  answer(consent: 'yes' | 'no', feature?: 'notes' | 'captions'): Promise<boolean>;
  finish(): Promise<void>;
}

// Sessions and speakers are made anew when the room or the track is another object.
const ids = new WeakMap<object, number>();
let lastId = 0;
function idOf(o: object): number {
  let id = ids.get(o);
  if (id === undefined) ids.set(o, (id = ++lastId));
  return id;
}

const NO_INPUTS: AiInputs = {
  room: null,
  code: '',
  secret: '',
  micTrack: null,
  micOn: false,
  locale: 'en',
};

export class AiController {
  private inputs: AiInputs = NO_INPUTS;
  private notes: NotesState = NO_NOTES_STATE;
  private status: NotesStatus | null = null;
  private message: AiMessage | null = null;
  private busy = false;
  private lines: SubtitleLine[] = [];
  private readLang = 'en';
  private hearVoice = true;
  private hearLang = 'en';
  private hearAnswered = false;
  private voiceHost: string | null = null;
  private hostSpoken: string | null = null;
  private hostOnly = false;
  private healthy = true;
  private hostVoice: HostVoice | null = null;
  private onlyTranslation = true;

  private session: { it: Session; key: string } | null = null;
  private player: { it: Player; key: string } | null = null;
  private speaker: { it: Speaker; key: string } | null = null;
  private reader: Reader | null = null;
  private finished = false;
  private readonly hellos: VoiceHellos;
  private voiceFetchKey = '';
  private period = 0;
  // Raised at every close: answers to requests of an earlier opening are dropped.
  private generation = 0;
  private stopPoll: (() => void) | null = null;
  private stopLines: (() => void) | null = null;
  private offRoom: (() => void) | null = null;
  private closed = false;
  private current: Ai;
  private readonly listeners = new Set<() => void>();
  private readonly parts: AiParts;
  private readonly api: AiApi;
  private readonly timers: Timers;

  constructor(parts: Partial<AiParts> & { timers?: Timers } = {}) {
    this.parts = { ...defaultParts, ...parts };
    this.api = this.parts.api;
    this.timers = parts.timers ?? realTimers;
    this.hellos = new VoiceHellos(
      (m) => this.publish(VOICE_TOPIC, encodeVoice(m), true),
      this.timers,
    );
    this.current = this.build();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): Ai => this.current;

  /** The call's inputs; the first call (and the first after `close`) opens the coordinator. */
  update(next: AiInputs): void {
    this.closed = false;
    const first = this.inputs === NO_INPUTS;
    const before = this.inputs;
    this.inputs = next;
    if (first) {
      this.readLang = rules.firstReadLang(next.locale);
      this.reader = this.parts.reader({
        code: next.code,
        secret: next.secret,
        onChange: () => this.takeLines(),
      });
      this.stopLines = this.timers.every(rules.LINES_EVERY_MS, () => this.takeLines());
    }
    if (first || before.code !== next.code || before.secret !== next.secret) this.restartPolling();
    if (first || before.room !== next.room) this.listenTo(next.room);
    this.settle();
  }

  /** The screen closed: everything stops, and nothing reported later counts. */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.generation++;
    this.period++;
    this.stopPoll?.();
    this.stopLines?.();
    this.offRoom?.();
    this.stopPoll = this.stopLines = this.offRoom = null;
    this.hellos.stop();
    if (this.session) void this.session.it.stop().catch(() => {});
    this.session = null;
    this.player?.it.stop();
    this.player = null;
    this.speaker = null;
    this.reader?.setLanguage(null);
    this.reader = null;
    this.inputs = NO_INPUTS;
    this.finished = false;
    this.voiceFetchKey = '';
  }

  // ---- the AI state ----

  private restartPolling(): void {
    this.stopPoll?.();
    const period = ++this.period;
    const fetch = () => {
      const { code, secret } = this.inputs;
      this.api.notesState(secret, code).then(
        (state) => {
          if (!this.closed && period === this.period) this.setState(state);
        },
        () => {},
      );
    };
    fetch();
    this.stopPoll = this.timers.every(rules.POLL_MS, fetch);
  }

  /** Fetch the state (and the host's voice) again at once, and start the period over. */
  private refresh(): void {
    if (this.closed) return;
    this.voiceFetchKey = '';
    this.restartPolling();
    this.settle();
  }

  private setState(state: NotesState): void {
    const wasVoiceOn = rules.voiceOn(this.notes);
    this.notes = state;
    // Every new AI Voice run asks the listener again.
    if (wasVoiceOn && !rules.voiceOn(state)) this.hearAnswered = false;
    this.settle();
  }

  // ---- the room's data ----

  private listenTo(room: AiRoom | null): void {
    this.offRoom?.();
    this.offRoom = null;
    if (!room) return;
    const onData: DataListener = (payload, sender, topic) => {
      if (topic === CAPTIONS_TOPIC) {
        const m = parseCaptionMessage(payload, sender);
        if (m) this.reader?.ingest(m.caption, m.id, m.name);
      } else if (topic === VOICE_TOPIC) {
        const note = parseVoiceMessage(payload, sender);
        if (!note) return;
        this.voiceHost = note.host;
        if (note.onlyTranslation !== undefined) this.hostOnly = note.onlyTranslation;
        if (note.spoken !== undefined) this.hostSpoken = note.spoken;
        if (note.piece) this.player?.it.enqueue(note.piece.seq, note.piece.spoken);
        this.changed();
      }
    };
    const offData = room.onData(onData);
    const offMeta = room.onMetadata(() => this.refresh());
    this.offRoom = () => {
      offData();
      offMeta();
    };
  }

  private publish(topic: string, payload: Uint8Array, reliable: boolean): void {
    const room = this.inputs.room;
    if (!room) return;
    try {
      room.publish(topic, payload, reliable).catch(() => {});
    } catch {
      // A room that is going away takes no data; the next caption or hello follows.
    }
  }

  // ---- everything that follows from the inputs and the state ----

  private settle(): void {
    if (this.closed) return;
    this.settleSession();
    this.settlePlayer();
    this.settleSpeaker();
    this.settleHostVoice();
    this.reader?.setLanguage(rules.readerLanguage(this.readLang, this.notes));
    this.changed();
  }

  private settleSession(): void {
    const { room, micTrack, code, secret } = this.inputs;
    const notes = rules.notesActive(this.notes);
    const captions = rules.captionsActive(this.notes);
    // Once finishing began, the call is on its way out: no new stream.
    const wanted = !this.finished && room !== null && micTrack !== null && (notes || captions);
    const key = wanted
      ? [idOf(room), idOf(micTrack), notes, captions, code, secret].join('\n')
      : '';
    if (this.session && this.session.key !== key) {
      void this.session.it.stop().catch(() => {});
      this.session = null;
      this.status = null;
    }
    if (wanted && !this.session && micTrack) {
      const entry: { it: Session; key: string } = {
        key,
        it: this.parts.session({
          code,
          secret,
          track: micTrack,
          onStatus: (status) => {
            if (this.session !== entry) return;
            this.status = status;
            this.followMic();
            this.changed();
          },
          onServerStop: () => this.refresh(),
          ...(captions ? { onCaption: (c: Caption) => this.onCaption(c) } : {}),
        }),
      };
      this.session = entry;
      entry.it.start().catch(() => {
        if (this.session !== entry) return;
        this.status = 'error';
        this.changed();
      });
    }
    this.followMic();
  }

  private followMic(): void {
    const s = this.session?.it;
    if (!s) return;
    if (this.inputs.micOn) s.resume();
    else s.pause();
  }

  private onCaption(caption: Caption): void {
    this.publish(CAPTIONS_TOPIC, encodeCaption(caption), isReliable(caption));
    this.speaker?.it.feed(caption);
  }

  private listening(): rules.Listening {
    return {
      isHost: this.notes.isHost,
      voiceOn: rules.voiceOn(this.notes),
      hearVoice: this.hearVoice,
      hearLang: this.hearLang,
      healthy: this.healthy,
      hostSpoken: this.hostSpoken,
      hostOnly: this.hostOnly,
      voiceHost: this.voiceHost,
    };
  }

  private settlePlayer(): void {
    const { code, secret } = this.inputs;
    const key = this.notes.isHost ? '' : `${code}\n${secret}`;
    if (this.player && this.player.key !== key) {
      this.player.it.stop();
      this.player = null;
    }
    if (key && !this.player) {
      const entry: { it: Player; key: string } = {
        key,
        it: this.parts.player({
          code,
          secret,
          onLimit: () => this.refresh(),
          onHealth: (healthy) => {
            if (this.player !== entry) return;
            this.healthy = healthy;
            this.changed();
          },
        }),
      };
      this.player = entry;
    }
    this.player?.it.setLanguage(rules.playerLanguage(this.listening()));
  }

  private settleSpeaker(): void {
    const { room, code, secret } = this.inputs;
    const on = room !== null && this.notes.isHost && rules.voiceOn(this.notes);
    const only = this.onlyTranslation;
    const key = on ? [idOf(room), only, code, secret].join('\n') : '';
    if (this.speaker && this.speaker.key !== key) this.speaker = null;
    if (on && !this.speaker) {
      const entry: { it: Speaker; key: string } = {
        key,
        it: this.parts.speaker({
          code,
          secret,
          onSaid: (seq, spoken) => {
            if (this.speaker === entry)
              this.publish(VOICE_TOPIC, encodeVoice(announcement(seq, spoken, only)), true);
          },
          onStop: () => this.refresh(),
        }),
      };
      this.speaker = entry;
    }
    this.hellos.set(on ? only : null);
  }

  private settleHostVoice(): void {
    const { code, secret } = this.inputs;
    if (!this.notes.isHost) {
      this.voiceFetchKey = '';
      return;
    }
    const key = `${rules.voiceOn(this.notes)}\n${code}\n${secret}`;
    if (key === this.voiceFetchKey) return;
    this.voiceFetchKey = key;
    const generation = this.generation;
    this.api.hostVoice(secret, code).then(
      (voice) => {
        if (generation !== this.generation) return;
        this.hostVoice = voice;
        this.changed();
      },
      () => {},
    );
  }

  private takeLines(): void {
    if (this.closed) return;
    this.lines = this.reader?.lines() ?? [];
    this.changed();
  }

  // ---- switching ----

  private async switching(request: () => Promise<NotesState>, limit: AiMessage): Promise<boolean> {
    this.busy = true;
    this.message = null;
    this.changed();
    try {
      this.setState(await request());
      return true;
    } catch (failure) {
      this.message = rules.refusalOf(failure, limit);
      return false;
    } finally {
      this.busy = false;
      this.changed();
    }
  }

  private async switchVoice(on: boolean): Promise<boolean> {
    const refused = on ? rules.voiceRefusal(this.hostVoice) : null;
    if (refused) {
      this.message = refused;
      this.changed();
      return false;
    }
    this.busy = true;
    this.message = null;
    this.changed();
    const { code, secret } = this.inputs;
    try {
      this.hostVoice = await this.api.setVoice(secret, code, on);
      this.refresh();
      return true;
    } catch (failure) {
      this.message = rules.refusalOf(failure, { kind: 'noVoiceMinutes' });
      return false;
    } finally {
      this.busy = false;
      this.changed();
    }
  }

  private async finish(): Promise<void> {
    this.finished = true;
    const session = this.session;
    this.session = null;
    this.status = null;
    if (session) await session.it.stop().catch(() => {});
    const { code, secret } = this.inputs;
    if (this.notes.isHost && this.notes.on) {
      await this.api.setNotes(secret, code, false, { keepalive: true }).catch(() => {});
    }
    this.changed();
  }

  // ---- the record ----

  private changed(): void {
    if (this.closed) return;
    this.current = this.build();
    for (const listener of this.listeners) listener();
  }

  private build(): Ai {
    const l = this.listening();
    const { code, secret } = this.inputs;
    const limit: AiMessage = { kind: 'limit' };
    return {
      notes: this.notes,
      status: this.status,
      message: this.message,
      busy: this.busy,
      lines: this.lines,
      readLang: this.readLang,
      hearVoice: this.hearVoice,
      hearLang: this.hearLang,
      dubbing: rules.dubbing(l),
      muteHost: rules.muteHost(l),
      voiceOn: l.voiceOn,
      askHear: !l.isHost && l.voiceOn && l.hearVoice && !this.hearAnswered,
      hostVoice: this.hostVoice,
      onlyTranslation: this.onlyTranslation,
      error: this.status === 'error',
      chooseHear: (lang) => {
        this.hearLang = lang;
        this.hearAnswered = true;
        this.settle();
      },
      reaskHear: () => {
        this.hearAnswered = false;
        this.changed();
      },
      clearMessage: () => {
        this.message = null;
        this.changed();
      },
      setReadLang: (lang) => {
        this.readLang = lang;
        this.settle();
      },
      setHearVoice: (on) => {
        this.hearVoice = on;
        this.settle();
      },
      setOnlyTranslation: (on) => {
        this.onlyTranslation = on;
        this.settle();
      },
      setNotesOn: (on) => this.switching(() => this.api.setNotes(secret, code, on), limit),
      setCaptionsOn: (on) => this.switching(() => this.api.setCaptions(secret, code, on), limit),
      answer: (consent, feature = 'notes') =>
        this.switching(() => this.api.answerConsent(secret, code, { consent, feature }), limit),
      setVoiceOn: (on) => this.switchVoice(on),
      finish: () => this.finish(),
    };
  }
}
