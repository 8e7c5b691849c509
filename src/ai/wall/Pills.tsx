import type { Ai } from '../coordinator/useAi.ts';
import { langName, type Texts } from '../../lib/i18n.ts';
import { notesPill } from './view.ts';

/** The AI pills at the head of the header's right group, each a status of its own. */
export function AiPills({ ai, t }: { ai: Ai; t: Texts['ai'] }) {
  const live = ai.status === 'live';
  return (
    <>
      {ai.notes.on && (
        <span className="pill on" role="status" title={t.privacy}>
          <span className={live ? 'live-dot' : 'live-dot idle'} aria-hidden="true" />
          {notesPill(ai.notes, ai.status, t)}
        </span>
      )}
      {ai.notes.isHost && ai.voiceOn && (
        <span className="pill on" role="status">
          {t.voiceOn}
        </span>
      )}
      {ai.dubbing && (
        <span className="pill on" role="status">
          {t.voiceListening(langName(ai.hearLang))}
        </span>
      )}
    </>
  );
}
