import type { ComponentType } from 'react';
import { realServices, type Services } from './app/services.ts';
import { ServicesContext } from './app/useServices.ts';
import { useApp } from './app/useApp.ts';
import { TEXTS } from './lib/i18n.ts';
import type { CallProps } from './screens/Call.tsx';
import { Enrol } from './screens/Enrol.tsx';
import { callScreen } from './screens/LazyCall.tsx';
import { Loading } from './screens/Loading.tsx';
import { Room } from './screens/Room.tsx';
import { SignIn } from './screens/SignIn.tsx';
import { Welcome } from './screens/Welcome.tsx';

export type { Phase } from './app/useApp.ts';

export interface AppProps {
  /** The room service client and the device layer; the real ones unless a test gives fakes. */
  services?: Services;
  /**
   * The call screen; replaceable so that the flow can be tested without a conference. One with
   * `preload` is asked to fetch its code as soon as a call is being started or joined.
   */
  CallScreen?: ComponentType<CallProps> & { preload?: () => void };
}

/** Shows the one screen that the app flow's phase calls for. */
export function App({ services = realServices, CallScreen = callScreen }: AppProps) {
  const [state, app] = useApp(services);
  const { phase, secret, me, person, error } = state;
  const t = TEXTS[state.lang];

  // A load that failed after a sign-in form handed its credential on is shown
  // on that form; the tick moves on to the home screen once a load succeeds.
  const formNote = secret && error ? error : null;
  const welcome = () => app.show({ kind: 'welcome', note: null });

  let screen;
  switch (phase.kind) {
    case 'welcome':
      screen = (
        <Welcome
          t={t}
          note={phase.note}
          onSignIn={() => app.show({ kind: 'signin' })}
          onSetupScreen={() => app.show({ kind: 'enrol', note: null })}
        />
      );
      break;
    case 'signin':
      screen = <SignIn t={t} note={formNote} onDone={(c) => app.deliver(c)} onBack={welcome} />;
      break;
    case 'enrol':
      screen = (
        <Enrol
          t={t}
          note={phase.note ?? formNote}
          onDone={(c, stored) => app.deliver(c, stored)}
          onBack={welcome}
        />
      );
      break;
    default:
      if (!me || !secret || phase.kind === 'loading') {
        screen = state.storeFailure ? (
          <Loading t={t} line={state.storeFailure} alert onRetry={() => void app.readStore()} />
        ) : (
          <Loading
            t={t}
            line={error ? t.offline : t.connecting}
            detail={error ? state.loadProblem : null}
            onRetry={error && secret ? () => void app.load(secret) : undefined}
          />
        );
      } else if (phase.kind === 'call') {
        screen = (
          <CallScreen
            key={phase.join.code}
            secret={secret}
            me={me}
            join={phase.join}
            t={t}
            onExit={(note) => app.exitCall(note)}
            {...(person ? { personal: { email: person.user.email, ai: person.ai } } : {})}
          />
        );
      } else {
        screen = (
          <Room
            me={me}
            t={t}
            busy={state.busy}
            error={error}
            notice={state.notice}
            update={state.update}
            onStart={() => {
              CallScreen.preload?.();
              void app.startCall();
            }}
            onJoin={(code) => {
              CallScreen.preload?.();
              void app.joinCall(code);
            }}
            personal={
              person
                ? {
                    email: person.user.email,
                    plan: person.plan,
                    ai: person.ai,
                    onSignOut: () => void app.signOut(),
                  }
                : undefined
            }
          />
        );
      }
  }

  return <ServicesContext.Provider value={services}>{screen}</ServicesContext.Provider>;
}
