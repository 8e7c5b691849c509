import { PopGroup, PopUp, RoundButton, Separator, SwitchRow } from '../../call/controls.tsx';
import type { Texts } from '../../lib/i18n.ts';
import type { Ai } from '../coordinator/useAi.ts';
import { CcPanel } from './CcPanel.tsx';
import type { AiButtons } from './view.ts';

/** The pop-ups of the AI buttons; the call screen holds which one is open. */
export type AiPop = 'cc' | 'notes' | 'voice';

/**
 * The dock's AI group: subtitles, AI Notes and live translation, each with its pop-up. Switching
 * is not waited for: the buttons follow the coordinator's record when the answer comes.
 */
export function AiDock({
  ai,
  t,
  isHost,
  show,
  pop,
  toggle,
  close,
}: {
  ai: Ai;
  t: Texts['ai'];
  isHost: boolean;
  show: AiButtons;
  pop: string | null;
  toggle: (which: AiPop) => void;
  close: () => void;
}) {
  if (!show.cc && !show.notes && !show.voice) return null;
  const notesOn = ai.notes.on;
  const reading = ai.notes.captions?.on === true && ai.readLang !== 'off';
  const minutesLeft = ai.hostVoice?.minutesLeft;
  return (
    <>
      <Separator />
      {show.cc && (
        <PopGroup>
          <RoundButton
            icon="subtitles"
            label={t.cc}
            {...(reading ? { look: 'on' as const } : {})}
            expanded={pop === 'cc'}
            onClick={() => toggle('cc')}
          />
          {pop === 'cc' && <CcPanel ai={ai} t={t} isHost={isHost} done={close} />}
        </PopGroup>
      )}
      {show.notes && (
        <PopGroup>
          <RoundButton
            icon="notes"
            label={t.notes}
            {...(notesOn ? { look: 'on' as const } : {})}
            badge={notesOn}
            expanded={pop === 'notes'}
            onClick={() => toggle('notes')}
          />
          {pop === 'notes' && (
            <PopUp id="pop-notes" title={t.notes} width={360} place={{ left: -130 }}>
              <p>{t.notesNote}</p>
              <button
                type="button"
                className={notesOn ? 'btn ghost' : 'btn primary'}
                disabled={ai.busy}
                onClick={() => {
                  void ai.setNotesOn(!notesOn);
                  close();
                }}
              >
                {notesOn ? t.notesStop : t.notesStart}
              </button>
              <p className="fine">{t.privacy}</p>
            </PopUp>
          )}
        </PopGroup>
      )}
      {show.voice && (
        <PopGroup>
          <RoundButton
            icon="voice"
            label={t.voice}
            {...(ai.voiceOn ? { look: 'on' as const } : {})}
            badge={ai.voiceOn}
            expanded={pop === 'voice'}
            onClick={() => toggle('voice')}
          />
          {pop === 'voice' && (
            <PopUp id="pop-voice" title={t.voice} width={400} place={{ left: -170 }}>
              <p>{t.voiceNote}</p>
              <SwitchRow
                label={t.voiceOnly}
                on={ai.onlyTranslation}
                onChange={ai.setOnlyTranslation}
              />
              <button
                type="button"
                className={ai.voiceOn ? 'btn ghost' : 'btn primary'}
                disabled={ai.busy}
                onClick={() => {
                  void ai.setVoiceOn(!ai.voiceOn);
                  close();
                }}
              >
                {ai.voiceOn ? t.voiceStop : t.voiceStart}
              </button>
              {typeof minutesLeft === 'number' && (
                <p className="fine">{t.voiceLeft(minutesLeft)}</p>
              )}
            </PopUp>
          )}
        </PopGroup>
      )}
    </>
  );
}
