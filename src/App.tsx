import type { JoinResult, PersonalMe, RoomMe } from '@corvane/rooms';
import { useEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import {
  TICK_MS,
  asRoom,
  leavingNote,
  systemLanguage,
  systemZone,
  updateFrom,
} from './app/flow.ts';
import { failureText } from './app/forms.ts';
import { ServicesContext, realServices, type Services } from './app/services.ts';
import { APP_VERSION, isAccount, isApiError } from './lib/api.ts';
import { TEXTS, langOf, type Texts } from './lib/i18n.ts';
import { Call, type CallProps } from './screens/Call.tsx';
import { Enrol } from './screens/Enrol.tsx';
import { Loading } from './screens/Loading.tsx';
import { Room } from './screens/Room.tsx';
import { SignIn } from './screens/SignIn.tsx';
import { Welcome } from './screens/Welcome.tsx';

export type Phase =
  | { kind: 'loading' }
  | { kind: 'welcome'; note: string | null }
  | { kind: 'signin' }
  | { kind: 'enrol'; note: string | null }
  | { kind: 'home' }
  | { kind: 'call'; join: JoinResult };

export interface AppProps {
  /** The room service client and the device layer; the real ones unless a test gives fakes. */
  services?: Services;
  /** The call screen; replaceable so that the flow can be tested without a conference. */
  CallScreen?: ComponentType<CallProps>;
}

/** The texts of the system's own language, for notes shown before any profile is loaded. */
const systemTexts = (): Texts => TEXTS[langOf(systemLanguage())];

/**
 * The application controller: owns the credential, the profile, the phase and
 * the lines of the home screen for the whole run, and shows one screen.
 */
export function App({ services = realServices, CallScreen = Call }: AppProps) {
  const [phase, setPhaseState] = useState<Phase>({ kind: 'loading' });
  const [secret, setSecretState] = useState<string | null>(null);
  const [me, setMe] = useState<RoomMe | null>(null);
  const [person, setPerson] = useState<PersonalMe | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The loading screen says "offline" for every failed load; when the failure
  // was something else (a refusal, a malformed answer) its message goes under it.
  const [loadProblem, setLoadProblem] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [update, setUpdate] = useState<string | null>(null);
  // A failure to read the credential store at start-up; the loading screen shows it.
  const [storeFailure, setStoreFailure] = useState<string | null>(null);

  const lang = langOf(me ? me.room.locale : systemLanguage());
  const t = TEXTS[lang];

  // Assistive technology reads the page in the language of its texts.
  useEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);

  // What asynchronous steps read when they finish, rather than what they saw
  // when they began. `session` changes whenever the credential does: an answer
  // that belongs to an earlier session is dropped, so nothing that finishes
  // after a sign-out (or a switch of credential) can bring its screen back.
  const live = useRef({ secret: null as string | null, session: 0, inCall: false, t });
  useEffect(() => {
    live.current.t = t;
  }, [t]);

  const flow = useMemo(() => {
    const { api, device } = services;
    const now = live.current;
    const stale = (session: number) => session !== now.session;

    const setPhase = (p: Phase) => {
      now.inCall = p.kind === 'call';
      setPhaseState(p);
    };

    const fullscreen = (on: boolean) => {
      void Promise.resolve()
        .then(() => device.setFullscreen(on))
        .catch(() => {});
    };

    const adopt = (credential: string) => {
      now.secret = credential;
      now.session += 1;
      setSecretState(credential);
      // A line about an earlier credential says nothing about this one.
      setError(null);
      setLoadProblem(null);
    };

    async function signedOut(note: string | null, session: number): Promise<void> {
      if (stale(session)) return;
      // Forget first, so that answers still on their way are dropped.
      now.secret = null;
      now.session += 1;
      let deleteFailure: string | null = null;
      try {
        await device.clearSecret();
      } catch (e) {
        // The credential stays in the store; the user still leaves a credential
        // the service refused, and is told that it could not be removed.
        deleteFailure = failureText(e);
      }
      fullscreen(false);
      setSecretState(null);
      setMe(null);
      setPerson(null);
      setPhase({ kind: 'welcome', note: leavingNote(note, deleteFailure) });
    }

    async function load(credential: string, session: number = now.session): Promise<void> {
      const account = isAccount(credential);
      try {
        if (account) {
          const p = await api.personalMe(credential);
          if (stale(session)) return;
          setPerson(p);
          setMe(asRoom(p, systemZone()));
        } else {
          const m = await api.me(credential);
          if (stale(session)) return;
          setPerson(null);
          setMe(m);
        }
        setError(null);
        setLoadProblem(null);
        fullscreen(!account);
        if (!now.inCall) setPhase({ kind: 'home' });
      } catch (e) {
        if (stale(session)) return;
        if (isApiError(e) && e.status === 401) {
          const sys = systemTexts();
          await signedOut(account ? sys.signInTitle : sys.revoked, session);
          return;
        }
        setError(failureText(e));
        setLoadProblem(isApiError(e) && e.code === 'offline' ? null : failureText(e));
      }
    }

    async function tick(): Promise<void> {
      const credential = now.secret;
      if (!credential) return;
      const session = now.session;
      if (!isAccount(credential)) {
        try {
          const beat = await api.heartbeat(credential, APP_VERSION, now.inCall);
          if (stale(session)) return;
          setUpdate(updateFrom(beat.latestVersion));
        } catch (e) {
          if (stale(session)) return;
          if (isApiError(e) && e.status === 401) await signedOut(now.t.revoked, session);
          return;
        }
      }
      if (now.inCall) return;
      await load(credential, session);
    }

    async function start(): Promise<void> {
      setStoreFailure(null);
      let stored: string | null;
      try {
        stored = await device.getSecret();
      } catch (e) {
        setStoreFailure(failureText(e));
        return;
      }
      if (!stored) {
        setPhase({ kind: 'welcome', note: null });
        return;
      }
      adopt(stored);
      await load(stored);
    }

    /** The sign-in screen's credential: stored here; a failure to store is shown on that screen. */
    async function deliverAccount(credential: string): Promise<void> {
      await device.setSecret(credential);
      adopt(credential);
      await load(credential);
    }

    /** The enrol screen's secret, which it has stored already. */
    async function deliverScreen(credential: string): Promise<void> {
      adopt(credential);
      await load(credential);
    }

    async function joinCall(code: string): Promise<void> {
      const credential = now.secret;
      if (!credential) return;
      const session = now.session;
      setBusy(true);
      setError(null);
      setNotice(null);
      try {
        const join = await api.join(credential, code);
        if (!stale(session)) setPhase({ kind: 'call', join });
      } catch (e) {
        if (!stale(session)) setError(failureText(e));
      } finally {
        setBusy(false);
      }
    }

    async function startCall(): Promise<void> {
      const credential = now.secret;
      if (!credential) return;
      const session = now.session;
      setBusy(true);
      setError(null);
      setNotice(null);
      let code: string;
      try {
        code = await api.start(credential);
      } catch (e) {
        if (!stale(session)) setError(failureText(e));
        setBusy(false);
        return;
      }
      setBusy(false);
      if (stale(session)) return;
      await joinCall(code);
    }

    async function signOut(): Promise<void> {
      const credential = now.secret;
      if (credential && isAccount(credential)) {
        // Not waited for: leaving must not hang on a service that does not answer.
        void Promise.resolve()
          .then(() => api.signOut(credential))
          .catch(() => {});
      }
      await signedOut(null, now.session);
    }

    function exitCall(note?: string): void {
      setNotice(note ?? null);
      setPhase({ kind: 'home' });
      const credential = now.secret;
      if (credential) void load(credential);
    }

    return {
      setPhase,
      load,
      tick,
      start,
      deliverAccount,
      deliverScreen,
      joinCall,
      startCall,
      signOut,
      exitCall,
    };
  }, [services]);

  // Start-up runs once per run of the interface.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void flow.start();
  }, [flow]);

  // The 30-second tick: from the moment a credential is in use, restarted with
  // a fresh count when the credential or the text language changes.
  useEffect(() => {
    if (!secret) return;
    const id = setInterval(() => void flow.tick(), TICK_MS);
    return () => clearInterval(id);
  }, [secret, lang, flow]);

  // A store that could not be read is tried again on the same rhythm.
  useEffect(() => {
    if (!storeFailure) return;
    const id = setTimeout(() => void flow.start(), TICK_MS);
    return () => clearTimeout(id);
  }, [storeFailure, flow]);

  // A load that failed after a sign-in form handed its credential on is shown
  // on that form; the tick moves on to the home screen once a load succeeds.
  const formNote = secret && error ? error : null;

  let screen;
  switch (phase.kind) {
    case 'welcome':
      screen = (
        <Welcome
          t={t}
          note={phase.note}
          onSignIn={() => flow.setPhase({ kind: 'signin' })}
          onSetupScreen={() => flow.setPhase({ kind: 'enrol', note: null })}
        />
      );
      break;
    case 'signin':
      screen = (
        <SignIn
          t={t}
          note={formNote}
          onDone={flow.deliverAccount}
          onBack={() => flow.setPhase({ kind: 'welcome', note: null })}
        />
      );
      break;
    case 'enrol':
      screen = (
        <Enrol
          t={t}
          note={phase.note ?? formNote}
          onDone={flow.deliverScreen}
          onBack={() => flow.setPhase({ kind: 'welcome', note: null })}
        />
      );
      break;
    default:
      if (!me || !secret || phase.kind === 'loading') {
        screen = storeFailure ? (
          <Loading t={t} line={storeFailure} alert onRetry={() => void flow.start()} />
        ) : (
          <Loading
            t={t}
            line={error ? t.offline : t.connecting}
            detail={error ? loadProblem : null}
            onRetry={error && secret ? () => void flow.load(secret) : undefined}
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
            onExit={flow.exitCall}
            {...(person ? { personal: { email: person.user.email, ai: person.ai } } : {})}
          />
        );
      } else {
        screen = (
          <Room
            me={me}
            t={t}
            busy={busy}
            error={error}
            notice={notice}
            update={update}
            onStart={() => void flow.startCall()}
            onJoin={(code) => void flow.joinCall(code)}
            personal={
              person
                ? {
                    email: person.user.email,
                    plan: person.plan,
                    ai: person.ai,
                    onSignOut: () => void flow.signOut(),
                  }
                : undefined
            }
          />
        );
      }
  }

  return <ServicesContext.Provider value={services}>{screen}</ServicesContext.Provider>;
}
