import { useEffect, useState, type ComponentType } from 'react';
import { useServices } from '../app/useServices.ts';
import { SERVICE_WAIT_MS, settleWithin } from '../call/patience.ts';
import type { CallProps } from './Call.tsx';
import { Loading } from './Loading.tsx';

/** Fetches the call screen's code. */
export type LoadCallScreen = () => Promise<ComponentType<CallProps>>;

/** The call screen, shown once its code is here and the loading screen until then. */
export type LazyCallScreen = ComponentType<CallProps> & {
  /** Starts fetching the code ahead of the screen; a failure is left for the screen to show. */
  preload(): void;
};

/**
 * The call screen behind a separate piece of code: the conference client, the board and the AI
 * are fetched when the first call opens, not with the home screen. The code is fetched once and
 * kept; a failed fetch is forgotten, so that trying again fetches it afresh.
 */
export function lazyCallScreen(load: LoadCallScreen): LazyCallScreen {
  let loaded: ComponentType<CallProps> | null = null;
  let pending: Promise<ComponentType<CallProps>> | null = null;
  const fetchScreen = () => {
    pending ??= load().then(
      (screen) => {
        loaded = screen;
        return screen;
      },
      (e: unknown) => {
        pending = null;
        throw e;
      },
    );
    return pending;
  };

  function Screen(props: CallProps) {
    const { t, join, secret, onExit } = props;
    const { api } = useServices();
    // Held in an object: a component on its own would be taken for an updater by the setter.
    const [shown, setShown] = useState(() => (loaded ? { screen: loaded } : null));
    const [failed, setFailed] = useState(false);
    const [attempt, setAttempt] = useState(0);
    const [leaving, setLeaving] = useState(false);

    useEffect(() => {
      if (shown) return;
      let live = true;
      fetchScreen().then(
        (screen) => {
          if (live) setShown({ screen });
        },
        () => {
          if (live) setFailed(true);
        },
      );
      return () => {
        live = false;
      };
    }, [shown, attempt]);

    if (shown) return <shown.screen {...props} />;
    if (!failed) return <Loading t={t} line={t.connecting} />;

    // The room service has counted this screen in: leaving tells it, as the call screen would.
    // Its answer changes nothing here, and a hung request must not keep the wall on this screen.
    const leave = async () => {
      setLeaving(true);
      await settleWithin(api.leave(secret, join.code), SERVICE_WAIT_MS);
      onExit();
    };
    return (
      <Loading
        t={t}
        line={t.callOpenFault}
        alert
        busy={leaving}
        onRetry={() => {
          setFailed(false);
          setAttempt((n) => n + 1);
        }}
        other={{ label: t.leave, run: () => void leave() }}
      />
    );
  }

  return Object.assign(Screen, { preload: () => void fetchScreen().catch(() => {}) });
}

/** The app's call screen, fetched from its own file of the build. */
export const callScreen = lazyCallScreen(() => import('./Call.tsx').then((m) => m.Call));
