// A notes session wired to fakes for the session's tests: the speech
// client's fake socket and source, the fake notes routes, a counter of its
// own, and lists of what the session reported.
import { realTimers } from '../../lib/timers.ts';
import { FakeSource, fakeSockets } from '../speech/fakes.ts';
import { SpeechClient, type AudioSource } from '../speech/recording.ts';
import type { SpeechToken } from '../speech/wire.ts';
import type { Caption } from './captions.ts';
import { FakeNotesApi, FakeTrack, keyResponse } from './fakes.ts';
import type { KeyResponse } from '@corvane/rooms';
import { SequenceCounters } from './sequence.ts';
import { NotesSession } from './session.ts';

export const CODE = 'abcdefghjkmn';
export const NOW = 1_800_000_000_000;

export interface HarnessOptions {
  code?: string;
  features?: KeyResponse['features'];
  captions?: boolean;
  /** "program" leaves the session on the program's own counters. */
  sequences?: SequenceCounters | 'program';
  source?: (track: MediaStreamTrack) => AudioSource;
}

export function harness(o: HarnessOptions = {}) {
  const sockets = fakeSockets();
  const api = new FakeNotesApi();
  const features = o.features;
  if (features) api.keyAnswer = async (n) => ({ status: 200, body: keyResponse(n, features) });
  const source = new FakeSource();
  const statuses: string[] = [];
  const captions: Caption[] = [];
  const serverStops: number[] = [];
  const session = new NotesSession(
    {
      code: o.code ?? CODE,
      secret: 'screen-secret',
      track: new FakeTrack().asTrack,
      onStatus: (status, detail) =>
        statuses.push(detail === undefined ? status : `${status}: ${detail}`),
      onServerStop: () => serverStops.push(Date.now()),
      ...(o.captions ? { onCaption: (c: Caption) => captions.push(c) } : {}),
    },
    {
      api,
      speech: new SpeechClient({ timers: realTimers, openSocket: sockets.openSocket }),
      source: o.source ?? (() => source),
      timers: realTimers,
      ...(o.sequences === 'program' ? {} : { sequences: o.sequences ?? new SequenceCounters() }),
    },
  );
  const socket = () => sockets.last;
  return {
    sockets,
    socket,
    api,
    source,
    statuses,
    captions,
    serverStops,
    session,
    /** One result of the service carrying `tokens`. */
    say: (...tokens: SpeechToken[]) => socket().say({ tokens, finished: false }),
    /** The end of an utterance, in a result of its own. */
    end: () => socket().say({ tokens: [{ text: '<end>', is_final: true }], finished: false }),
    /** What every upload carried, one list of texts per upload. */
    uploadedTexts: () => api.uploads.map((u) => u.batch.segments.map((s) => s.text)),
  };
}

/** A final word; times and language as given. */
export const word = (text: string, more: Partial<SpeechToken> = {}): SpeechToken => ({
  text,
  is_final: true,
  ...more,
});
