// AI Voice's room service calls over the raw AI request.
import {
  AI,
  errorCode,
  readJsonText,
  readVoiceSaid,
  voiceAudioPath,
  voiceSaidBody,
} from '@corvane/rooms';
import { aiFetch as appAiFetch, type AiFetch } from '../../lib/api.ts';
import type { PieceAudio, VoiceService } from './ports.ts';

async function bodyOf(res: Response): Promise<unknown> {
  try {
    return readJsonText(await res.text());
  } catch {
    return null;
  }
}

/** `VoiceService` through the meeting's AI routes. */
export function roomVoice(code: string, secret: string, fetch: AiFetch = appAiFetch): VoiceService {
  return {
    async said(seq, text, lang) {
      const res = await fetch(secret, code, AI.voiceSaid, { body: voiceSaidBody(seq, text, lang) });
      const answer = readVoiceSaid(await bodyOf(res));
      // A refusal never counts as accepted, whatever its body says.
      return { accepted: res.ok && answer.accepted, stop: answer.stop };
    },

    listen(to) {
      try {
        fetch(secret, code, AI.voiceListen, { body: { to }, keepalive: true }).catch(() => {});
      } catch {
        // Failures are ignored: the next change tells the service again.
      }
    },

    async audio(seq, to): Promise<PieceAudio> {
      try {
        const res = await fetch(secret, code, voiceAudioPath(seq, to));
        if (res.ok) return await res.arrayBuffer();
        if (res.status === 402 || res.status === 403) {
          return errorCode(await bodyOf(res)) === 'plan_limit' ? 'limit' : null;
        }
        return null;
      } catch {
        return null;
      }
    },
  };
}
