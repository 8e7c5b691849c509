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
}

/** The app flow's own screen while it starts up or cannot reach the room service. */
export function Loading({ t, line, alert, detail, onRetry }: LoadingProps) {
  return (
    <main className="center">
      <div className="solo loading">
        <Mark t={t} />
        <h1 className="sr-only">{t.appName}</h1>
        <div className={alert ? 'line err' : 'line'} role={alert ? 'alert' : 'status'}>
          {line}
        </div>
        {detail ? <div className="fine detail">{detail}</div> : null}
        {onRetry ? (
          <button type="button" className="btn" onClick={onRetry}>
            {t.errorRetry}
          </button>
        ) : null}
      </div>
    </main>
  );
}
