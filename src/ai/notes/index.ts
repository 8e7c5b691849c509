// What the AI coordinator needs of AI Notes: the session, what it reports, and
// the pieces it can be given in place of the program's own.
export { roomNotesApi, type NotesAnswer, type NotesApi } from './api.ts';
export type { Caption } from './captions.ts';
export { meetingSequences, SequenceCounters } from './sequence.ts';
export {
  NotesSession,
  type NotesPorts,
  type NotesSessionOptions,
  type NotesStatus,
} from './session.ts';
export { NO_RECORDER_MESSAGE, TrackSource } from './trackSource.ts';
