import { useState, type FormEvent } from 'react';
import { formFailure, isEnrolCode, serverLine, tidyCode } from '../app/forms.ts';
import { useServices } from '../app/useServices.ts';
import { Mark } from '../components/Mark.tsx';
import { APP_VERSION, platform } from '../lib/api.ts';
import type { Texts } from '../lib/i18n.ts';
import { FormLines } from './FormLines.tsx';
import { useAlive } from './useAlive.ts';

export interface EnrolProps {
  t: Texts;
  /** A failure after the secret was handed on (the app flow could not load the profile). */
  note?: string | null;
  /**
   * Stores the screen secret and takes it into use, calling `stored` once the
   * store took it; rejects only when the store refused it.
   */
  onDone: (secret: string, stored: () => void) => Promise<void> | void;
  onBack?: () => void;
}

const HINT_ID = 'enrol-hint';

/** Turns a one-time screen code into a screen secret for the app flow to store. */
export function Enrol({ t, note, onDone, onBack }: EnrolProps) {
  const { api, device } = useServices();
  const alive = useAlive();
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [detail, setDetail] = useState<string | null>(null);
  // A secret the service issued but the credential store did not take. The
  // one-time code is spent by then, so "Try again" stores this one instead of
  // enrolling again; it lives only as long as this screen.
  const [unsaved, setUnsaved] = useState<string | null>(null);

  const canSubmit = !busy && (unsaved !== null || code.length === 9);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (!canSubmit) return;
    if (unsaved === null && !isEnrolCode(code)) {
      setError(t.enrolHint);
      setDetail(null);
      return;
    }
    setBusy(true);
    setError(null);
    setDetail(null);
    try {
      let secret = unsaved;
      if (secret === null) {
        const id = await device.installId();
        const result = await api.enrol({ code, installId: id, platform, appVersion: APP_VERSION });
        // A screen that was left meanwhile takes nothing into use.
        if (!alive.current) return;
        secret = result.secret;
      }
      // Kept until the store took it: only a refused store fails the hand-over.
      const stored = () => {
        if (alive.current) setUnsaved(null);
      };
      try {
        await onDone(secret, stored);
      } catch (failure) {
        if (alive.current) setUnsaved(secret);
        throw failure;
      }
    } catch (failure) {
      if (!alive.current) return;
      const lines = formFailure(failure, t.noConnection);
      setError(lines.error);
      setDetail(lines.detail ?? null);
    } finally {
      if (alive.current) setBusy(false);
    }
  }

  return (
    <main className="center">
      <form className="solo" noValidate onSubmit={(e) => void submit(e)}>
        <Mark t={t} />
        <h1>{t.enrolTitle}</h1>
        <p>{t.enrolSub}</p>
        <input
          className="codebox"
          type="text"
          name="code"
          aria-label={t.enrolCode}
          aria-describedby={HINT_ID}
          placeholder="XXXX-XXXX"
          autoFocus
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="characters"
          spellCheck={false}
          value={code}
          readOnly={unsaved !== null}
          onChange={(e) => setCode(tidyCode(e.target.value))}
        />
        <div id={HINT_ID} className="fine centered">
          {t.enrolHint}
        </div>
        <FormLines error={error ?? note ?? null} detail={error ? detail : null} />
        <button type="submit" className="btn primary big" disabled={!canSubmit}>
          {unsaved === null ? t.enrolButton : t.errorRetry}
        </button>
        {onBack ? (
          <button type="button" className="btn ghost" onClick={onBack}>
            {t.backBtn}
          </button>
        ) : null}
        <div className="fine centered">{serverLine(t.server)}</div>
      </form>
    </main>
  );
}
