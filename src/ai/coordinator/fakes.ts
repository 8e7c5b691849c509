// Stand-ins for everything the coordinator makes and calls, recording what it asks of them.
import { ApiError, NO_NOTES_STATE, type HostVoice, type NotesState } from '@corvane/rooms';
import type { NotesSessionOptions } from '../notes/session.ts';
import type { SubtitleReaderOptions } from '../subtitles/reader.ts';
import type { VoicePlayerOptions } from '../voice/player.ts';
import type { VoiceSpeakerOptions } from '../voice/speaker.ts';
import { AiController, type AiInputs } from './controller.ts';
import type { AiApi, AiParts } from './parts.ts';
import type { AiRoom, DataListener } from './room.ts';

export const state = (more: Partial<NotesState> = {}): NotesState => ({
  ...NO_NOTES_STATE,
  enabled: true,
  configured: true,
  ...more,
});

export const refusal = (status: number, code: string, message = 'Refused.') =>
  new ApiError(status, code, message);

export class FakeSession {
  readonly calls: string[] = [];
  stopped = false;
  constructor(
    readonly options: NotesSessionOptions,
    private readonly startFails = false,
  ) {}
  start = () => {
    this.calls.push('start');
    return this.startFails ? Promise.reject(new Error('no key')) : Promise.resolve();
  };
  pause = () => void this.calls.push('pause');
  resume = () => void this.calls.push('resume');
  stop = () => {
    this.stopped = true;
    this.calls.push('stop');
    return Promise.resolve();
  };
}

export class FakeRoom implements AiRoom {
  readonly sent: { topic: string; text: string; reliable: boolean }[] = [];
  private data = new Set<DataListener>();
  private meta = new Set<() => void>();
  publish(topic: string, payload: Uint8Array, reliable: boolean) {
    this.sent.push({ topic, text: new TextDecoder().decode(payload), reliable });
    return Promise.resolve();
  }
  onData(l: DataListener) {
    this.data.add(l);
    return () => this.data.delete(l);
  }
  onMetadata(l: () => void) {
    this.meta.add(l);
    return () => this.meta.delete(l);
  }
  receive(topic: string, text: string, identity: string | null = 'host-1') {
    const sender = identity === null ? undefined : { identity, name: 'Host' };
    for (const l of this.data) l(new TextEncoder().encode(text), sender, topic);
  }
  metadataChanged() {
    for (const l of this.meta) l();
  }
  get listening() {
    return this.data.size + this.meta.size;
  }
}

/** A coordinator over fakes; `answers` decide what the room service says. */
export function harness(first: NotesState = state()) {
  const answers = {
    notes: first as NotesState | Error,
    switch: null as NotesState | Error | null,
    voice: { on: false, available: true, reason: null } as HostVoice | Error,
  };
  const requests: string[] = [];
  const reply = <T>(a: T | Error) => (a instanceof Error ? Promise.reject(a) : Promise.resolve(a));
  const api: AiApi = {
    notesState: () => (requests.push('GET /notes'), reply(answers.notes)),
    setNotes: (_s, _c, on, o) => {
      requests.push(`POST /notes ${on}${o?.keepalive ? ' keepalive' : ''}`);
      return reply(answers.switch ?? answers.notes);
    },
    setCaptions: (_s, _c, on) => (
      requests.push(`POST /captions ${on}`),
      reply(answers.switch ?? answers.notes)
    ),
    answerConsent: (_s, _c, b) => (
      requests.push(`POST /notes/consent ${b.consent} ${b.feature}`),
      reply(answers.switch ?? answers.notes)
    ),
    hostVoice: () => (requests.push('GET /voice'), reply(answers.voice)),
    setVoice: (_s, _c, on) => (requests.push(`POST /voice ${on}`), reply(answers.voice)),
  };
  const sessions: FakeSession[] = [];
  const control = { startFails: false };
  const players: {
    options: VoicePlayerOptions;
    langs: (string | null)[];
    queued: number[];
    stopped: boolean;
  }[] = [];
  const speakers: { options: VoiceSpeakerOptions; fed: string[] }[] = [];
  const readers: {
    options: SubtitleReaderOptions;
    langs: (string | null)[];
    ingested: string[];
  }[] = [];
  const parts: AiParts = {
    api,
    session: (o) => {
      const s = new FakeSession(o, control.startFails);
      sessions.push(s);
      return s;
    },
    reader: (options) => {
      const r = { options, langs: [] as (string | null)[], ingested: [] as string[] };
      readers.push(r);
      return {
        setLanguage: (l) => void r.langs.push(l),
        ingest: (c, id) => void r.ingested.push(`${id}: ${c.z}`),
        lines: () => [],
      };
    },
    player: (options) => {
      const p = { options, langs: [] as (string | null)[], queued: [] as number[], stopped: false };
      players.push(p);
      return {
        setLanguage: (l) => void p.langs.push(l),
        enqueue: (seq) => void p.queued.push(seq),
        stop: () => void (p.stopped = true),
      };
    },
    speaker: (options) => {
      const s = { options, fed: [] as string[] };
      speakers.push(s);
      return { feed: (c) => void s.fed.push(c.z) };
    },
  };
  const ai = new AiController(parts);
  const room = new FakeRoom();
  const track = { id: 'mic-1' } as MediaStreamTrack;
  const inputs: AiInputs = {
    room,
    code: 'abcdefghjkmn',
    secret: 's3cret',
    micTrack: track,
    micOn: true,
    locale: 'de',
  };
  return {
    ai,
    api,
    answers,
    control,
    requests,
    sessions,
    players,
    speakers,
    readers,
    room,
    track,
    inputs,
  };
}
