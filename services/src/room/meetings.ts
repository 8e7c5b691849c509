import type { MeetingRow, Store, SubjectKey } from '../core/store.ts';
import { participantId } from '../core/tickets.ts';

/** The conference server as the room service uses it. */
export interface Conference {
  /** Address clients connect to, e.g. ws://127.0.0.1:7880. */
  readonly url: string;
  readonly key: string;
  readonly secret: string;
  /** False while the server is down, so screens can tell calls are unavailable. */
  readonly available?: boolean;
  closeRoom(name: string): Promise<void>;
  /** Takes one participant out of a room; they see PARTICIPANT_REMOVED. */
  removeParticipant?(room: string, identity: string): Promise<void>;
}

/** The board server as the room service uses it. */
export interface Boards {
  readonly url: string;
  readonly available?: boolean;
  setLocked(documentName: string, locked: boolean): Promise<void>;
  closeDocument(documentName: string): void;
  /** Closes one participant's connections to a board. */
  closeParticipant?(documentName: string, participant: string): void;
}

/**
 * Ending a meeting: recorded first, so nobody can join it again even if the
 * conference server is unreachable; then its conference room is closed (every
 * participant sees ROOM_DELETED) and its board connections are closed.
 */
export async function endMeeting(
  store: Pick<Store, 'markEnded'>,
  conference: Conference,
  boards: Boards,
  meeting: MeetingRow,
  now: number,
  log: (line: string) => void = () => {},
): Promise<void> {
  store.markEnded(meeting, now);
  try {
    await conference.closeRoom(meeting.code);
  } catch (err) {
    log(`room service: could not close the conference room of ${meeting.code}: ${String(err)}`);
  }
  boards.closeDocument(meeting.id);
}

/** Ends meetings whose time ran out, every `everyMs`. Returns a stop function. */
export function startMeetingClock(
  store: Pick<Store, 'overdueMeetings' | 'markEnded'>,
  conference: Conference,
  boards: Boards,
  everyMs: number,
  now: () => number,
  log: (line: string) => void,
): () => void {
  let running = false;
  const timer = setInterval(() => {
    if (running) return;
    running = true;
    const due = store.overdueMeetings(now());
    void (async () => {
      for (const m of due) {
        log(`room service: meeting ${m.code} reached its end time`);
        await endMeeting(store, conference, boards, m, now(), log);
      }
    })().finally(() => (running = false));
  }, everyMs);
  timer.unref();
  return () => clearInterval(timer);
}

export interface CallsNeeds {
  store: Pick<Store, 'meetingsWith' | 'leave'>;
  conference: Conference;
  boards: Boards;
  participantKey: string;
  log: (line: string) => void;
}

/** Takes a subject out of every call it is in: conference room, board and minutes. */
export async function removeFromCalls(
  { store, conference, boards, participantKey, log }: CallsNeeds,
  subject: SubjectKey,
  now: number,
): Promise<void> {
  for (const m of store.meetingsWith(subject.kind, subject.id)) {
    const pid = participantId(participantKey, m.id, subject.kind, subject.id);
    store.leave(m, subject, now);
    boards.closeParticipant?.(m.id, pid);
    try {
      await conference.removeParticipant?.(m.code, pid);
    } catch (err) {
      // Not in the conference room (any more): nothing to take out.
      log(`room service: could not remove ${pid} from ${m.code}: ${String(err)}`);
    }
  }
}
