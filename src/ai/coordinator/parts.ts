// What the coordinator makes and calls, each replaceable in tests: the room
// service's AI routes and the session, reader, player and speaker.
import type { HostVoice, NotesState } from '@corvane/rooms';
import { api } from '../../lib/api.ts';
import { NotesSession, type NotesSessionOptions } from '../notes/session.ts';
import { SubtitleReader, type SubtitleReaderOptions } from '../subtitles/reader.ts';
import { VoicePlayer, type VoicePlayerOptions } from '../voice/player.ts';
import { VoiceSpeaker, type VoiceSpeakerOptions } from '../voice/speaker.ts';

export interface AiApi {
  notesState(secret: string, code: string): Promise<NotesState>;
  setNotes(
    secret: string,
    code: string,
    on: boolean,
    o?: { keepalive?: boolean },
  ): Promise<NotesState>;
  setCaptions(secret: string, code: string, on: boolean): Promise<NotesState>;
  answerConsent(
    secret: string,
    code: string,
    body: { consent: 'yes' | 'no'; feature: 'notes' | 'captions' },
  ): Promise<NotesState>;
  hostVoice(secret: string, code: string): Promise<HostVoice>;
  setVoice(secret: string, code: string, on: boolean): Promise<HostVoice>;
}

export type Session = Pick<NotesSession, 'start' | 'pause' | 'resume' | 'stop'>;
export type Reader = Pick<SubtitleReader, 'setLanguage' | 'ingest' | 'lines'>;
export type Player = Pick<VoicePlayer, 'setLanguage' | 'enqueue' | 'stop'>;
export type Speaker = Pick<VoiceSpeaker, 'feed'>;

export interface AiParts {
  api: AiApi;
  session(options: NotesSessionOptions): Session;
  reader(options: SubtitleReaderOptions): Reader;
  player(options: VoicePlayerOptions): Player;
  speaker(options: VoiceSpeakerOptions): Speaker;
}

export const defaultParts: AiParts = {
  api,
  session: (o) => new NotesSession(o),
  reader: (o) => new SubtitleReader(o),
  player: (o) => new VoicePlayer(o),
  speaker: (o) => new VoiceSpeaker(o),
};
