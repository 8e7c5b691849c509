import { useServices } from '../app/useServices.ts';
import { Mark } from '../components/Mark.tsx';
import type { Texts } from '../lib/i18n.ts';

export interface WelcomeProps {
  t: Texts;
  /** Why the program is back here, after the room service refused its credential. */
  note?: string | null;
  onSignIn: () => void;
  onSetupScreen: () => void;
}

/** The first screen without a credential: sign in as a person or set up a room screen. */
export function Welcome({ t, note, onSignIn, onSetupScreen }: WelcomeProps) {
  const { device } = useServices();
  return (
    <main className="center">
      <div className="solo">
        <Mark t={t} />
        <h1>{t.welcomeTitle}</h1>
        <p>{t.welcomeSub}</p>
        {note ? (
          <div className="err" role="alert">
            {note}
          </div>
        ) : null}
        <button type="button" className="btn primary big" onClick={onSignIn}>
          {t.signInCta}
        </button>
        <div className="fine centered">
          {t.noAccount}{' '}
          <button
            type="button"
            className="linkish"
            onClick={() => void device.openCorvane('/signup')}
          >
            {t.createFree}
          </button>
        </div>
        <button type="button" className="btn ghost" onClick={onSetupScreen}>
          {t.setupScreen}
        </button>
      </div>
    </main>
  );
}
