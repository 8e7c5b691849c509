import { Mark } from '../components/Mark.tsx';
import type { Texts } from '../lib/i18n.ts';

export interface LoadingProps {
  t: Texts;
  /** The line under the mark. */
  line: string;
  /** Shown as an alert instead of a plain line when something needs attention. */
  alert?: boolean;
  /** A smaller line under it, such as the message of a failure that was not a lost connection. */
  detail?: string | null;
  /** Offered only when there is something to retry. */
  onRetry?: (() => void) | undefined;
  /** A way on other than retrying, such as leaving a call that could not be shown. */
  other?: { label: string; run: () => void } | undefined;
  /** The buttons wait while what one of them set off is under way. */
  busy?: boolean;
}

/** The app flow's own screen while it starts up or cannot reach the room service. */
export function Loading({ t, line, alert, detail, onRetry, other, busy = false }: LoadingProps) {
  return (
    <main className="center">
      <div className="solo loading">
        <Mark t={t} />
        <h1 className="sr-only">{t.appName}</h1>
        <div className={alert ? 'line err' : 'line'} role={alert ? 'alert' : 'status'}>
          {line}
        </div>
        {detail ? <div className="fine detail">{detail}</div> : null}
        {onRetry || other ? (
          <div className="row">
            {onRetry ? (
              <button type="button" className="btn" disabled={busy} onClick={onRetry}>
                {t.errorRetry}
              </button>
            ) : null}
            {other ? (
              <button type="button" className="btn ghost" disabled={busy} onClick={other.run}>
                {other.label}
              </button>
            ) : null}
          </div>
        ) : null}
      </div>
    </main>
  );
}
