import {
  AI,
  aiPath,
  parseWith,
  TranslateBodySchema,
  VoiceAudioQuerySchema,
  VoiceListenBodySchema,
  VoiceSaidBodySchema,
  type AiRoute,
  type RouteBase,
  type VoiceSaidAnswer,
} from '@corvane/rooms';
import { ServiceError, forbidden } from '../core/errors.ts';
import type { MeetingRow, Store, SubjectKey } from '../core/store.ts';
import { VoiceDesk } from '../voice/desk.ts';
import { AUDIO_TYPE, Speaker, VOICE_LANGS } from '../voice/speak.ts';
import { ToolError, Slots } from '../voice/tools.ts';
import { oneLine, Translator } from '../voice/translate.ts';
import { joinedMeeting, requireHost } from './ai-routes.ts';
import {
  hostVoice,
  payingAccount,
  switchFeature,
  type AiStore,
  type RoomMetadata,
} from './ai-state.ts';
import { BytesAnswer } from './http.ts';
import { validated, type GuardedRoute } from './router.ts';

/** Tool processes (apertium, espeak-ng with ffmpeg) running at once, and jobs waiting for one. */
const TOOLS_AT_ONCE = 2;
const TOOLS_WAITING = 64;

export interface LiveAiNeeds {
  store: AiStore &
    Pick<Store, 'openMeeting' | 'meetingByCode' | 'meetingById' | 'hasJoined' | 'meetingsWith'> &
    Pick<Store, 'spendVoice'>;
  conference?: RoomMetadata | undefined;
  log: (line: string) => void;
  now?: () => number;
  /** The tools' commands, for tests that need one that fails. */
  tools?: { apertium?: string; espeak?: string; ffmpeg?: string };
}

const who = (subject: SubjectKey) => `${subject.kind}:${subject.id}`;

function voiceLang(to: string): string {
  if (!VOICE_LANGS.includes(to))
    throw new ServiceError(
      422,
      'invalid_body',
      `Invalid body: to: expected one of ${VOICE_LANGS.join(', ')}`,
    );
  return to;
}

/** The query of an address, as sent; a missing or empty key reads as absent. */
function query(url: string | undefined): Record<string, string> {
  const search = new URLSearchParams((url ?? '').split('#')[0]!.split('?')[1] ?? '');
  const out: Record<string, string> = {};
  for (const [key, value] of search) if (value !== '' && !(key in out)) out[key] = value;
  return out;
}

/** What a tool's failure says to the caller; the detail goes to the log only. */
function toolRefusal(err: unknown, what: string, log: (line: string) => void): unknown {
  if (!(err instanceof ToolError)) return err;
  log(`room service: ${what}: ${err.message}`);
  return new ServiceError(502, `${what.replace(' ', '_')}_failed`, `The ${what} failed.`);
}

/**
 * Subtitle translation and AI Voice's pieces, for screens and people alike:
 * one translator, one voice desk and one limit on the tools behind both.
 */
export class LiveAi {
  readonly translator: Translator;
  readonly desk: VoiceDesk;
  private readonly now: () => number;

  constructor(private readonly n: LiveAiNeeds) {
    this.now = n.now ?? Date.now;
    const slots = new Slots(TOOLS_AT_ONCE, TOOLS_WAITING);
    this.translator = new Translator(slots, n.tools?.apertium);
    this.desk = new VoiceDesk({
      translator: this.translator,
      speaker: new Speaker(slots, {
        espeak: n.tools?.espeak ?? 'espeak-ng',
        ffmpeg: n.tools?.ffmpeg ?? 'ffmpeg',
      }),
      ensureAllowance: (id) => this.ensureAllowance(id),
      spend: (id, ms) => this.spend(id, ms),
      log: n.log,
    });
  }

  routes<G extends 'screen' | 'account'>(base: RouteBase, guard: G): GuardedRoute<G>[] {
    const { store, log } = this.n;
    const route = (
      method: 'GET' | 'POST',
      path: AiRoute,
      handle: GuardedRoute<G>['handle'],
    ): GuardedRoute<G> => ({ method, path: aiPath(base, ':code', path), guard, handle });

    return [
      route('POST', AI.translate, async ({ subject, params, body, now }) => {
        const b = validated(
          (v) => parseWith('TranslateBody', TranslateBodySchema, v),
          await body(),
        );
        const m = joinedMeeting(store, params, subject, true, now);
        if (store.aiOf(m).captions_on !== 1)
          throw forbidden('not_active', 'Subtitles are not on in this call.');
        try {
          return { text: await this.translator.translate(b.text, b.from, b.to) };
        } catch (err) {
          throw toolRefusal(err, 'translation', log);
        }
      }),
      route('POST', AI.voiceSaid, async ({ subject, params, body, now }) => {
        const said = validated(
          (v) => parseWith('VoiceSaidBody', VoiceSaidBodySchema, v),
          await body(),
        );
        const m = joinedMeeting(store, params, subject, true, now);
        requireHost(store, m, subject, 'speak through AI Voice');
        return this.said(m, subject, said.seq, said.text, said.lang, now);
      }),
      route('POST', AI.voiceListen, async ({ subject, params, body, now }) => {
        const { to } = validated(
          (v) => parseWith('VoiceListenBody', VoiceListenBodySchema, v),
          await body(),
        );
        if (to !== null) voiceLang(to);
        // Stopping still works once the meeting is over.
        const m = joinedMeeting(store, params, subject, to !== null, now);
        this.desk.listen(m.id, who(subject), to);
        return { to };
      }),
      route('GET', AI.voiceAudio, async ({ req, subject, params, now }) => {
        const q = validated(
          (v) => parseWith('VoiceAudioQuery', VoiceAudioQuerySchema, v),
          query(req.url),
        );
        const to = voiceLang(q.to);
        const m = joinedMeeting(store, params, subject, false, now);
        try {
          return new BytesAnswer(AUDIO_TYPE, (await this.desk.audio(m.id, q.seq, to)).audio);
        } catch (err) {
          throw toolRefusal(err, 'speech', log);
        }
      }),
    ];
  }

  private async said(
    m: MeetingRow,
    host: SubjectKey,
    seq: number,
    text: string,
    lang: string | null,
    now: number,
  ): Promise<VoiceSaidAnswer> {
    const { store } = this.n;
    if (store.aiOf(m).voice_on !== 1) return { accepted: false, stop: true };
    // A host who can no longer speak (no voice, no minutes, no AI) is switched off for everyone.
    if (!hostVoice(store, m, host, now).available) {
      await switchFeature(this.n, m, 'voice', false, now);
      return { accepted: false, stop: true };
    }
    const words = oneLine(text);
    if (!words) return { accepted: false, stop: false };
    const present = (key: string) => {
      const at = key.indexOf(':');
      const kind = key.slice(0, at) as SubjectKey['kind'];
      return store.meetingsWith(kind, key.slice(at + 1)).some((x) => x.id === m.id);
    };
    const langs = this.desk.languages(m.id, present);
    return { accepted: this.desk.said(m.id, { seq, text: words, lang }, langs), stop: false };
  }

  private ensureAllowance(meetingId: string): void {
    const m = this.n.store.meetingById(meetingId);
    const accountId = m ? payingAccount(m) : null;
    if (accountId !== null && this.n.store.voiceOf(accountId, this.now()).leftMs <= 0)
      throw new ServiceError(
        403,
        'plan_limit',
        "The host's AI Voice minutes for this month are used up.",
      );
  }

  /** Spends made audio; the last of the month's minutes switch AI Voice off in the meeting. */
  private async spend(meetingId: string, ms: number): Promise<void> {
    const m = this.n.store.meetingById(meetingId);
    const accountId = m ? payingAccount(m) : null;
    if (!m || accountId === null) return;
    const now = this.now();
    if (this.n.store.spendVoice(accountId, ms, now) <= 0)
      await switchFeature(this.n, m, 'voice', false, now);
  }
}
