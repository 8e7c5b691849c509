import { PopUp, SwitchRow } from '../../call/controls.tsx';
import { CAP_LANGS, LANG_NAMES, langName, type Texts } from '../../lib/i18n.ts';
import type { Ai } from '../coordinator/useAi.ts';
import { captionsOn, consentQuestion } from './view.ts';

/** The reading list: the subtitle languages by their own names, then "hide". */
function ReadList({ ai, t }: { ai: Ai; t: Texts['ai'] }) {
  const entry = (code: string, label: string, own: boolean) => {
    const chosen = code === ai.readLang;
    return (
      <button
        key={code}
        type="button"
        role="radio"
        aria-checked={chosen}
        className={chosen ? 'cc-lang chosen' : 'cc-lang'}
        {...(own ? { lang: code } : {})}
        onClick={() => ai.setReadLang(code)}
      >
        {label}
      </button>
    );
  };
  return (
    <div className="cc-langs" role="radiogroup" aria-label={t.ccReadIn}>
      {CAP_LANGS.map((code) => entry(code, LANG_NAMES[code], true))}
      {entry('off', t.ccHide, false)}
    </div>
  );
}

/**
 * The subtitles button's pop-up. While subtitles are off it explains them (and lets the host
 * start them); while on, every screen picks its reading language, a listener its AI Voice, and a
 * guest may still agree to subtitles after saying no.
 */
export function CcPanel({
  ai,
  t,
  isHost,
  done,
}: {
  ai: Ai;
  t: Texts['ai'];
  isHost: boolean;
  done: () => void;
}) {
  const switchCaptions = (on: boolean) => {
    void ai.setCaptionsOn(on);
    done();
  };

  if (!captionsOn(ai.notes)) {
    return (
      <PopUp id="pop-cc" title={t.cc} width={360} place={{ left: -130 }}>
        <p>{t.ccNote}</p>
        {isHost ? (
          <button
            type="button"
            className="btn primary"
            disabled={ai.busy}
            onClick={() => switchCaptions(true)}
          >
            {t.ccStart}
          </button>
        ) : (
          <p className="fine">{t.ccHostOnly}</p>
        )}
        <p className="fine">{t.privacy}</p>
      </PopUp>
    );
  }

  const voiceRows = !isHost && ai.voiceOn;
  const consentRow = !isHost && ai.notes.captions?.consent !== 'yes';
  return (
    <PopUp id="pop-cc" title={t.ccReadIn} name={t.cc} width={400} place={{ left: -150 }}>
      <ReadList ai={ai} t={t} />
      {(voiceRows || consentRow || isHost) && <hr className="pop-divider" />}
      {voiceRows && (
        <>
          <SwitchRow label={t.voiceHear} on={ai.hearVoice} onChange={ai.setHearVoice} />
          {ai.hearVoice && (
            <button
              type="button"
              className="switch-row"
              onClick={() => {
                ai.reaskHear();
                done();
              }}
            >
              <span>{t.hearIn(langName(ai.hearLang))}</span>
              <span className="fine">{t.hearChange}</span>
            </button>
          )}
        </>
      )}
      {consentRow && (
        <SwitchRow
          label={consentQuestion(t.capAsk)}
          on={false}
          onChange={() => void ai.answer('yes', 'captions')}
        />
      )}
      {isHost && (
        <button
          type="button"
          className="btn ghost"
          disabled={ai.busy}
          onClick={() => switchCaptions(false)}
        >
          {t.ccStop}
        </button>
      )}
    </PopUp>
  );
}
