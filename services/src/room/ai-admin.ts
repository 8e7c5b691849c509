import { parseSwitchBody } from '@corvane/rooms';
import { notFound } from '../core/errors.ts';
import type { Store } from '../core/store.ts';
import { iso } from '../core/time.ts';
import { switchFeature, type AiStore, type RoomMetadata } from './ai-state.ts';
import { validated, type Route } from './router.ts';

/** A meeting's AI Notes as the administrator sees them. */
export interface NotesInfo {
  code: string;
  title: string;
  notesOn: boolean;
  /** When the notes were last drafted; null while none were. */
  draftedAt: string | null;
  text: string | null;
}

export interface AiAdminNeeds {
  store: AiStore & Pick<Store, 'meetingByCode' | 'openMeeting'>;
  conference?: RoomMetadata | undefined;
  log: (line: string) => void;
}

function known(store: Pick<Store, 'meetingByCode'>, code: string) {
  const m = store.meetingByCode(code);
  if (!m) throw notFound();
  return m;
}

export function notesInfo(store: AiAdminNeeds['store'], code: string): NotesInfo {
  const m = known(store, code);
  const notes = store.notesOf(m);
  return {
    code: m.code,
    title: m.title,
    notesOn: store.aiOf(m).notes_on === 1,
    draftedAt: notes ? iso(notes.draftedAt) : null,
    text: notes?.text ?? null,
  };
}

/**
 * Switches AI Notes as the meeting's host would, for demonstrations before
 * the call screen has its buttons: refused where the host's own switch would be.
 */
export async function switchNotes(
  n: AiAdminNeeds,
  code: string,
  on: boolean,
  now: number,
): Promise<NotesInfo> {
  const m = on ? n.store.openMeeting(code, now) : known(n.store, code);
  await switchFeature(n, m, 'notes', on, now);
  return notesInfo(n.store, code);
}

export function aiAdminRoutes(n: AiAdminNeeds): Route[] {
  return [
    {
      method: 'GET',
      path: '/admin/meetings/:code/ai/notes',
      guard: 'admin',
      handle: async ({ params }) => notesInfo(n.store, params.code ?? ''),
    },
    {
      method: 'POST',
      path: '/admin/meetings/:code/ai/notes',
      guard: 'admin',
      handle: async ({ params, body, now }) =>
        switchNotes(n, params.code ?? '', validated(parseSwitchBody, await body()).on, now),
    },
  ];
}
