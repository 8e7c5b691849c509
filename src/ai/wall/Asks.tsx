import type { ReactNode } from 'react';
import { Icon, type IconName } from '../../call/icons.tsx';
import { CAP_LANGS, LANG_NAMES, type Texts } from '../../lib/i18n.ts';
import type { Ai } from '../coordinator/useAi.ts';
import { dueCards, messageText } from './view.ts';

function Card({
  icon,
  title,
  id,
  children,
}: {
  icon: IconName;
  title: string;
  id: string;
  children: ReactNode;
}) {
  return (
    <section className="ask" role="alertdialog" aria-labelledby={id}>
      <h2 className="ask-head" id={id}>
        <Icon name={icon} size={22} />
        {title}
      </h2>
      {children}
    </section>
  );
}

/** Include this room or not: the answer goes to the room service; the card follows its state. */
function Consent({ t, onAnswer }: { t: Texts['ai']; onAnswer: (yes: boolean) => void }) {
  return (
    <div className="ask-row">
      <button type="button" className="btn primary" onClick={() => onAnswer(true)}>
        {t.include}
      </button>
      <button type="button" className="btn ghost" onClick={() => onAnswer(false)}>
        {t.notThis}
      </button>
    </div>
  );
}

/**
 * The questions panel at the top of the stage: the listening language, this room's consent to
 * AI Notes and to subtitles, and the coordinator's message or error. Nothing when none is due.
 */
export function Asks({ ai, t }: { ai: Ai; t: Texts['ai'] }) {
  const due = dueCards(ai);
  if (!due.hear && !due.notes && !due.captions && !due.message) return null;
  return (
    <div className="asks">
      {due.hear && (
        <Card icon="voice" title={t.hearTitle} id="ask-hear">
          <p>{t.hearAsk}</p>
          <div className="ask-langs" role="radiogroup" aria-label={t.hearTitle}>
            {CAP_LANGS.map((code) => {
              const chosen = code === ai.hearLang;
              return (
                <button
                  key={code}
                  type="button"
                  role="radio"
                  aria-checked={chosen}
                  lang={code}
                  className={chosen ? 'btn primary' : 'btn ghost'}
                  onClick={() => ai.chooseHear(code)}
                >
                  {LANG_NAMES[code]}
                </button>
              );
            })}
          </div>
        </Card>
      )}
      {due.notes && (
        <Card icon="notes" title={t.notes} id="ask-notes">
          <p>{t.notesAsk}</p>
          <Consent t={t} onAnswer={(yes) => void ai.answer(yes ? 'yes' : 'no', 'notes')} />
          <p className="fine">{t.privacy}</p>
        </Card>
      )}
      {due.captions && (
        <Card icon="subtitles" title={t.cc} id="ask-cc">
          <p>{t.capAsk}</p>
          <Consent t={t} onAnswer={(yes) => void ai.answer(yes ? 'yes' : 'no', 'captions')} />
        </Card>
      )}
      {due.message && (
        <section className="ask" role="status">
          <p>{messageText(ai.message, t)}</p>
          {ai.message && (
            <div className="ask-row">
              <button type="button" className="btn ghost" onClick={ai.clearMessage}>
                {t.ok}
              </button>
            </div>
          )}
        </section>
      )}
    </div>
  );
}
