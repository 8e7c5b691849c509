import {
  AI,
  LANG_CODE,
  MAX_SEGMENT_TEXT,
  MAX_SEGMENTS,
  aiPath,
  parseConsentBody,
  parseKeyResponse,
  parseSegmentBatch,
  parseSwitchBody,
  type AiRoute,
  type KeyResponse,
  type RouteBase,
} from '@corvane/rooms';
import { ServiceError, forbidden, notFound } from '../core/errors.ts';
import type { SpeechKeys } from '../core/speech-keys.ts';
import type { MeetingRow, Store, Subject, SubjectKey } from '../core/store.ts';
import { participantId } from '../core/tickets.ts';
import { iso } from '../core/time.ts';
import {
  activeFeatures,
  hostVoice,
  notesState,
  requireAi,
  switchFeature,
  type RoomMetadata,
} from './ai-state.ts';
import { readJson } from './http.ts';
import { displayName, meetingCode } from './meeting-routes.ts';
import { objectBody, validated, type GuardedRoute } from './router.ts';

/** Where the speech service answers; read at every key, so it may be set after the routes exist. */
export interface SpeechEndpoint {
  /** The real-time WebSocket; undefined while the stack has no speech service. */
  wsUrl: string | undefined;
  /** The REST address; the WebSocket's origin over HTTP when not given. */
  apiDomain?: string | undefined;
  /** The recognition model keys name; "stt-rt" when not given. */
  model?: string | undefined;
}

export interface AiNeeds {
  store: Pick<
    Store,
    | 'account'
    | 'aiOf'
    | 'switchAi'
    | 'answerOf'
    | 'setAnswer'
    | 'roleOf'
    | 'notesOf'
    | 'meetingByCode'
    | 'openMeeting'
    | 'hasJoined'
    | 'addSegments'
    | 'draftNotes'
    | 'voiceOf'
  >;
  conference?: RoomMetadata | undefined;
  speechKeys: SpeechKeys;
  speech: SpeechEndpoint;
  participantKey: string;
  log: (line: string) => void;
}

/**
 * How long after AI Notes went off the words of an upload are still kept: a
 * participant's last sentences, spoken while AI Notes was on, often arrive
 * just after the host switched it off (or after a retry). They are answered
 * with `stop` all the same.
 */
export const LATE_SEGMENTS_MS = 60_000;

const DEFAULT_MODEL = 'stt-rt';

/**
 * A full upload (50 segments of 4000 characters, each character escaped at
 * worst to six bytes) is far beyond the service's usual body cap; refusing
 * one would leave the session retrying it for ever.
 */
export const SEGMENTS_BODY_BYTES = MAX_SEGMENTS * MAX_SEGMENT_TEXT * 6 + 64 * 1024;

function restOrigin(wsUrl: string): string {
  const url = new URL(wsUrl);
  url.protocol = url.protocol === 'wss:' ? 'https:' : 'http:';
  return url.origin;
}

function languageHints(subject: Subject): string[] {
  const locale = subject.kind === 'screen' ? subject.room.locale : subject.account.locale;
  return [...new Set([locale.toLowerCase(), 'en'])].filter((l) => LANG_CODE.test(l));
}

/** The meeting named by a route's `:code` that the caller joined; with `open`, only one not over. */
export function joinedMeeting(
  store: Pick<Store, 'openMeeting' | 'meetingByCode' | 'hasJoined'>,
  params: Record<string, string>,
  subject: SubjectKey,
  open: boolean,
  now: number,
): MeetingRow {
  const code = meetingCode(params);
  const m = open ? store.openMeeting(code, now) : store.meetingByCode(code);
  if (!m) throw notFound();
  if (!store.hasJoined(m, subject.kind, subject.id))
    throw forbidden('not_joined', 'Join the meeting first.');
  return m;
}

export function requireHost(
  store: Pick<Store, 'roleOf'>,
  m: MeetingRow,
  subject: SubjectKey,
  what: string,
): void {
  if (store.roleOf(m, subject) !== 'host')
    throw forbidden('host_only', `Only the host can ${what}.`);
}

/** The AI routes of one meeting, for screens (/v1/room) or people (/v1/me). */
export function aiRoutes<G extends 'screen' | 'account'>(
  n: AiNeeds,
  base: RouteBase,
  guard: G,
): GuardedRoute<G>[] {
  const { store } = n;
  const configured = () => n.speech.wsUrl !== undefined;

  // Reading and switching off still work once a meeting is over: the host's
  // last switch often comes as the call ends.
  const meeting = (params: Record<string, string>, subject: Subject, open: boolean, now: number) =>
    joinedMeeting(store, params, subject, open, now);
  const hostOnly = (m: MeetingRow, subject: Subject, what: string) =>
    requireHost(store, m, subject, what);
  const route = (
    method: 'GET' | 'POST',
    path: AiRoute,
    handle: GuardedRoute<G>['handle'],
  ): GuardedRoute<G> => ({ method, path: aiPath(base, ':code', path), guard, handle });

  const switchRoute = (path: AiRoute, feature: 'notes' | 'captions', what: string) =>
    route('POST', path, async ({ subject, params, body, now }) => {
      const { on } = validated(parseSwitchBody, await body());
      const m = meeting(params, subject, on, now);
      hostOnly(m, subject, what);
      await switchFeature(n, m, feature, on, now);
      return notesState(store, m, subject, configured());
    });

  return [
    route('GET', AI.notes, async ({ subject, params, now }) =>
      notesState(store, meeting(params, subject, false, now), subject, configured()),
    ),
    switchRoute(AI.notes, 'notes', 'switch AI Notes'),
    switchRoute(AI.captions, 'captions', 'switch subtitles'),
    route('POST', AI.consent, async ({ subject, params, body, now }) => {
      const { consent, feature } = validated(parseConsentBody, await body());
      const m = meeting(params, subject, true, now);
      requireAi(store, m);
      store.setAnswer(m, subject, feature, consent);
      return notesState(store, m, subject, configured());
    }),
    route('POST', AI.key, async ({ subject, params, body, now }) => {
      objectBody(await body());
      const m = meeting(params, subject, true, now);
      const features = activeFeatures(store, m, subject);
      if (!features.notes && !features.captions)
        throw forbidden(
          'not_active',
          'Neither AI Notes nor subtitles are on for you in this call.',
        );
      const wsUrl = n.speech.wsUrl;
      if (wsUrl === undefined)
        throw new ServiceError(503, 'speech_unavailable', 'The speech service is not running.');
      const { key, expiresAt } = n.speechKeys.mint({
        meetingCode: m.code,
        participant: participantId(n.participantKey, m.id, subject.kind, subject.id),
        features,
      });
      return parseKeyResponse({
        apiKey: key,
        wsUrl,
        apiDomain: n.speech.apiDomain ?? restOrigin(wsUrl),
        model: n.speech.model ?? DEFAULT_MODEL,
        region: 'eu',
        until: iso(expiresAt),
        languageHints: languageHints(subject),
        features,
      } satisfies KeyResponse);
    }),
    route('POST', AI.segments, async ({ req, subject, params, now }) => {
      const { segments } = validated(parseSegmentBatch, await readJson(req, SEGMENTS_BODY_BYTES));
      const m = meeting(params, subject, false, now);
      const ai = store.aiOf(m);
      // The host's own switching stood for its consent, as long as it gave no other answer.
      const answer = store.answerOf(m, subject, 'notes');
      const included = (answer ?? (store.roleOf(m, subject) === 'host' ? 'yes' : 'no')) === 'yes';
      if (ai.notes_on === 1) {
        if (!included)
          throw forbidden('no_consent', 'This participant is not included in AI Notes.');
        store.addSegments(m, subject, displayName(subject), segments, now);
        return { stop: false };
      }
      const late = ai.notes_off_at !== null && now - ai.notes_off_at <= LATE_SEGMENTS_MS;
      if (
        late &&
        included &&
        store.addSegments(m, subject, displayName(subject), segments, now) > 0
      )
        store.draftNotes(m, now);
      return { stop: true };
    }),
    route('GET', AI.voice, async ({ subject, params, now }) =>
      hostVoice(store, meeting(params, subject, false, now), subject, now),
    ),
    route('POST', AI.voice, async ({ subject, params, body, now }) => {
      const { on } = validated(parseSwitchBody, await body());
      const m = meeting(params, subject, on, now);
      hostOnly(m, subject, 'switch AI Voice');
      await switchFeature(n, m, 'voice', on, now);
      return hostVoice(store, m, subject, now);
    }),
  ];
}
