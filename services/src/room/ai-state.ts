import { parseHostVoice, parseNotesState, type HostVoice, type NotesState } from '@corvane/rooms';
import { ServiceError } from '../core/errors.ts';
import type {
  AiRow,
  AiSwitch,
  ConsentFeature,
  MeetingRow,
  Store,
  SubjectKey,
} from '../core/store.ts';

/** Whether a meeting may use the AI features, and the refusal when it may not. */
export type AiAvailability = 'available' | 'plan_limit' | 'feature_disabled';

export type AiStore = Pick<
  Store,
  'account' | 'aiOf' | 'switchAi' | 'answerOf' | 'roleOf' | 'notesOf' | 'voiceOf'
>;

/** Changes the conference room's metadata, so that every client in it reads the AI state again. */
export interface RoomMetadata {
  updateRoomMetadata(room: string, metadata: string): Promise<void>;
}

const METADATA_TIMEOUT_MS = 3000;

/** The account whose plan a meeting's AI goes by; null for a company room's screen. */
export function payingAccount(m: MeetingRow): string | null {
  return m.host_kind === 'account' ? m.host_id : m.host_kind === null ? m.account_id : null;
}

/**
 * The plan of whoever hosts the meeting decides, or of the account it was
 * planned for while nobody hosts it yet. Company rooms include AI. A free
 * plan is told it needs another plan; a paid one without AI that AI is off.
 */
export function aiAvailability(store: Pick<Store, 'account'>, m: MeetingRow): AiAvailability {
  const accountId = payingAccount(m);
  if (accountId === null) return 'available';
  const account = store.account(accountId);
  if (account?.ai === 1) return 'available';
  return account?.plan === 'free' ? 'plan_limit' : 'feature_disabled';
}

/** Refuses anything that would turn AI on in a meeting that may not use it. */
export function requireAi(store: Pick<Store, 'account'>, m: MeetingRow): void {
  const availability = aiAvailability(store, m);
  if (availability === 'plan_limit') {
    throw new ServiceError(403, 'plan_limit', "The host's plan doesn't include AI features.");
  }
  if (availability === 'feature_disabled') {
    throw new ServiceError(403, 'feature_disabled', "AI features aren't available in this call.");
  }
}

const isOn = (ai: AiRow, feature: AiSwitch) =>
  (feature === 'notes' ? ai.notes_on : feature === 'captions' ? ai.captions_on : ai.voice_on) === 1;

/**
 * A participant's consent to a feature. The host is never asked: its own
 * switching the feature on stands for its answer until it answers otherwise.
 */
export function consentOf(
  store: AiStore,
  m: MeetingRow,
  subject: SubjectKey,
  feature: ConsentFeature,
  ai: AiRow = store.aiOf(m),
): 'yes' | 'no' | null {
  const answer = store.answerOf(m, subject, feature);
  if (answer !== null) return answer;
  return isOn(ai, feature) && store.roleOf(m, subject) === 'host' ? 'yes' : null;
}

/** What this participant's speech may be used for now. */
export function activeFeatures(store: AiStore, m: MeetingRow, subject: SubjectKey) {
  const ai = store.aiOf(m);
  return {
    notes: ai.notes_on === 1 && consentOf(store, m, subject, 'notes', ai) === 'yes',
    captions: ai.captions_on === 1 && consentOf(store, m, subject, 'captions', ai) === 'yes',
    voice: ai.voice_on === 1 && store.roleOf(m, subject) === 'host',
  };
}

/** The AI state of a call as one participant sees it. */
export function notesState(
  store: AiStore,
  m: MeetingRow,
  subject: SubjectKey,
  speechConfigured: boolean,
): NotesState {
  const ai = store.aiOf(m);
  const enabled = aiAvailability(store, m) === 'available';
  return parseNotesState({
    on: ai.notes_on === 1,
    consent: consentOf(store, m, subject, 'notes', ai),
    isHost: store.roleOf(m, subject) === 'host',
    enabled,
    configured: enabled && speechConfigured,
    // The stack translates subtitles into no fixed list of languages.
    captions: {
      on: ai.captions_on === 1,
      langs: [],
      consent: consentOf(store, m, subject, 'captions', ai),
    },
    voice: { on: ai.voice_on === 1 },
  });
}

/**
 * Whether the host's screen can speak through AI Voice. Company rooms speak
 * without an allowance; an account needs a recorded voice and minutes left
 * this month, which only the host is told.
 */
export function hostVoice(
  store: AiStore,
  m: MeetingRow,
  subject: SubjectKey,
  now: number,
): HostVoice {
  const on = store.aiOf(m).voice_on === 1;
  const host = store.roleOf(m, subject) === 'host';
  const accountId = payingAccount(m);
  const voice = host && accountId !== null ? store.voiceOf(accountId, now) : undefined;
  const reason = !host
    ? 'not_host'
    : aiAvailability(store, m) !== 'available'
      ? 'unavailable'
      : voice && !voice.recorded
        ? 'no_voice'
        : voice && voice.leftMs <= 0
          ? 'no_minutes'
          : null;
  return parseHostVoice({
    on,
    available: reason === null,
    reason,
    ...(voice && { minutesLeft: Math.floor(voice.leftMs / 60_000) }),
  });
}

/** Refuses turning AI Voice on for a host that can't speak through it. */
export function requireVoice(store: AiStore, m: MeetingRow, now: number): void {
  const accountId = payingAccount(m);
  if (accountId === null) return;
  const voice = store.voiceOf(accountId, now);
  if (!voice.recorded)
    throw new ServiceError(403, 'no_voice', "No voice is recorded for the host's account.");
  if (voice.leftMs <= 0)
    throw new ServiceError(403, 'plan_limit', "This month's AI Voice minutes are used up.");
}

/** The conference room's metadata for an AI state: it changes with every switch. */
export function aiMetadata(ai: AiRow): string {
  return JSON.stringify({
    ai: {
      notes: ai.notes_on === 1,
      captions: ai.captions_on === 1,
      voice: ai.voice_on === 1,
      revision: ai.revision,
    },
  });
}

/**
 * Switches one AI feature of a meeting and, when that changed anything, tells
 * the conference room. A room nobody is in yet has nothing to tell; a
 * conference server that doesn't answer must not hold the switch up.
 */
export async function switchFeature(
  n: { store: AiStore; conference?: RoomMetadata | undefined; log: (line: string) => void },
  m: MeetingRow,
  feature: AiSwitch,
  on: boolean,
  now: number,
): Promise<AiRow> {
  if (on) requireAi(n.store, m);
  if (on && feature === 'voice') requireVoice(n.store, m, now);
  const { ai, changed } = n.store.switchAi(m, feature, on, now);
  if (changed && n.conference) {
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      await Promise.race([
        n.conference.updateRoomMetadata(m.code, aiMetadata(ai)),
        new Promise((_, reject) => {
          timer = setTimeout(() => reject(new Error('no answer')), METADATA_TIMEOUT_MS);
        }),
      ]);
    } catch (err) {
      n.log(`room service: could not tell the conference room ${m.code} about AI: ${String(err)}`);
    } finally {
      clearTimeout(timer);
    }
  }
  return ai;
}
