import { useRef, useState, type FormEvent } from 'react';
import { formFailure, isEmail, serverLine } from '../app/forms.ts';
import { useServices } from '../app/useServices.ts';
import { Mark } from '../components/Mark.tsx';
import { APP_VERSION, platform } from '../lib/api.ts';
import type { Texts } from '../lib/i18n.ts';
import { FormLines } from './FormLines.tsx';
import { useAlive } from './useAlive.ts';

export interface SignInProps {
  t: Texts;
  /** A failure after the credential was handed on (the app flow could not load the profile). */
  note?: string | null;
  /** Takes the account credential; the app flow stores it. A rejection is shown here. */
  onDone: (credential: string) => Promise<void> | void;
  onBack: () => void;
}

/** Turns an e-mail address and a password into an account credential. */
export function SignIn({ t, note, onDone, onBack }: SignInProps) {
  const { api, device } = useServices();
  const alive = useAlive();
  const emailRef = useRef<HTMLInputElement>(null);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [detail, setDetail] = useState<string | null>(null);
  const [badEmail, setBadEmail] = useState(false);

  const canSubmit = !busy && email.trim() !== '' && password !== '';

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (!canSubmit) return;
    const address = email.trim();
    if (!isEmail(address)) {
      // The browser's own hint, in the system's language, on the field itself.
      setBadEmail(true);
      emailRef.current?.focus();
      emailRef.current?.reportValidity();
      return;
    }
    setBusy(true);
    setError(null);
    setDetail(null);
    try {
      const credential = await api.signIn({
        email: address,
        password,
        platform,
        appVersion: APP_VERSION,
      });
      if (!alive.current) return;
      await onDone(credential);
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
        <h1>{t.signInTitle}</h1>
        <label className="field">
          <span>{t.email}</span>
          <input
            ref={emailRef}
            type="email"
            name="email"
            autoComplete="username"
            spellCheck={false}
            autoFocus
            aria-invalid={badEmail || undefined}
            value={email}
            onChange={(e) => {
              setEmail(e.target.value);
              setBadEmail(false);
            }}
          />
        </label>
        <label className="field">
          <span>{t.password}</span>
          <input
            type="password"
            name="password"
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        <FormLines error={error ?? note ?? null} detail={error ? detail : null} />
        <button type="submit" className="btn primary big" disabled={!canSubmit}>
          {t.signInButton}
        </button>
        <div className="row apart">
          <button type="button" className="btn ghost" onClick={onBack}>
            {t.backBtn}
          </button>
          <button
            type="button"
            className="linkish"
            onClick={() => void device.openCorvane('/forgot')}
          >
            {t.forgot}
          </button>
        </div>
        <div className="fine centered">{serverLine(t.server)}</div>
      </form>
    </main>
  );
}
