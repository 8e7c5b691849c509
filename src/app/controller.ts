// The app flow without any framework: which screen is on, the credential and
// its one owner, the loaded profile, the 30-second tick and the home screen's
// actions. `useApp` adapts it to React; App only maps the phase to a screen.
import type { JoinResult, PersonalMe, RoomMe } from '@corvane/rooms';
import { APP_VERSION, isAccount, isApiError } from '../lib/api.ts';
import { TEXTS, langOf, type Lang } from '../lib/i18n.ts';
import { TICK_MS, asRoom, leavingNote, systemLanguage, systemZone, updateFrom } from './flow.ts';
import { failureText } from './forms.ts';
import type { Services } from './services.ts';
import { realTimers, type Timers } from '../lib/timers.ts';

export type Phase =
  | { kind: 'loading' }
  | { kind: 'welcome'; note: string | null }
  | { kind: 'signin' }
  | { kind: 'enrol'; note: string | null }
  | { kind: 'home' }
  | { kind: 'call'; join: JoinResult };

/** What the screens read; a fresh object after every change. */
export interface AppState {
  phase: Phase;
  /** The credential the screens work with; cleared only once a sign-out has deleted it. */
  secret: string | null;
  me: RoomMe | null;
  person: PersonalMe | null;
  /** The language of the texts: the profile's, or the system's before any profile. */
  lang: Lang;
  busy: boolean;
  error: string | null;
  // The loading screen says "offline" for every failed load; when the failure
  // was something else (a refusal, a malformed answer) its message goes under it.
  loadProblem: string | null;
  notice: string | null;
  update: string | null;
  /** A failure to read the credential store at start-up; the loading screen shows it. */
  storeFailure: string | null;
}

export { realTimers, type Timers };

const systemLang = (): Lang => langOf(systemLanguage());

type Fields = Omit<AppState, 'lang'>;

export class AppController {
  private fields: Fields = {
    phase: { kind: 'loading' },
    secret: null,
    me: null,
    person: null,
    busy: false,
    error: null,
    loadProblem: null,
    notice: null,
    update: null,
    storeFailure: null,
  };
  private current: AppState;
  private readonly listeners = new Set<() => void>();

  // What asynchronous steps read when they finish, rather than what they saw
  // when they began. `session` changes whenever the credential does: an answer
  // that belongs to an earlier session is dropped, so nothing that finishes
  // after a sign-out (or a switch of credential) can bring its screen back.
  private secret: string | null = null;
  private session = 0;

  private started = false;
  private running = false;
  // The tick runs from the moment a credential is in use and restarts with a
  // fresh count when the credential or the text language changes.
  private tickKey: string | null = null;
  private stopTick: (() => void) | null = null;
  private retryKey: string | null = null;
  private stopRetry: (() => void) | null = null;

  constructor(
    private readonly services: Services,
    private readonly timers: Timers = realTimers,
  ) {
    this.current = this.build();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): AppState => this.current;

  /** Starts the flow from the stored credential the first time; later calls only resume the timers. */
  run(): void {
    this.running = true;
    this.retime();
    if (this.started) return;
    this.started = true;
    void this.readStore();
  }

  /** Stops the timers; answers on their way still land. */
  stop(): void {
    this.running = false;
    this.retime();
  }

  show(phase: Phase): void {
    this.set({ phase });
  }

  /** Reads the stored credential and takes it into use; the loading screen's "Try again" after a failed read. */
  async readStore(): Promise<void> {
    this.set({ storeFailure: null });
    let stored: string | null;
    try {
      stored = await this.services.device.getSecret();
    } catch (e) {
      this.set({ storeFailure: failureText(e) });
      return;
    }
    if (!stored) {
      this.set({ phase: { kind: 'welcome', note: null } });
      return;
    }
    this.adopt(stored);
    await this.load(stored);
  }

  /**
   * The credential a sign-in or an enrolment produced: stored, then taken into
   * use; `stored` hears of it in between. Rejects only when the store refused
   * it; nothing is taken into use then.
   */
  async deliver(credential: string, stored?: () => void): Promise<void> {
    await this.services.device.setSecret(credential);
    stored?.();
    this.adopt(credential);
    await this.load(credential);
  }

  /** Fetches and installs the profile; the loading screen's "Try again" runs it without a heartbeat. */
  async load(credential: string, session: number = this.session): Promise<void> {
    const { api } = this.services;
    const account = isAccount(credential);
    try {
      let profile: Pick<Fields, 'me' | 'person'>;
      if (account) {
        const p = await api.personalMe(credential);
        profile = { person: p, me: asRoom(p, systemZone()) };
      } else {
        profile = { person: null, me: await api.me(credential) };
      }
      if (this.stale(session)) return;
      this.fullscreen(!account);
      // A call stays on screen; the profile under it is refreshed all the same.
      const home = this.inCall() ? {} : { phase: { kind: 'home' } as const };
      this.set({ ...profile, error: null, loadProblem: null, ...home });
    } catch (e) {
      if (this.stale(session)) return;
      if (isApiError(e) && e.status === 401) {
        // No profile speaks for a refused credential: the note is in the system's language.
        const sys = TEXTS[systemLang()];
        await this.signedOut(account ? sys.signInTitle : sys.revoked, session);
        return;
      }
      this.set({
        error: failureText(e),
        loadProblem: isApiError(e) && e.code === 'offline' ? null : failureText(e),
      });
    }
  }

  /** The 30-second step: a screen's heartbeat, then the profile unless a call is on. */
  private async tick(): Promise<void> {
    const credential = this.secret;
    if (!credential) return;
    const session = this.session;
    if (!isAccount(credential)) {
      try {
        const beat = await this.services.api.heartbeat(credential, APP_VERSION, this.inCall());
        if (this.stale(session)) return;
        this.set({ update: updateFrom(beat.latestVersion) });
      } catch (e) {
        if (this.stale(session)) return;
        if (isApiError(e) && e.status === 401) {
          await this.signedOut(TEXTS[this.current.lang].revoked, session);
        }
        return;
      }
    }
    // Read now, after the heartbeat: a call may have begun meanwhile.
    if (this.inCall()) return;
    await this.load(credential, session);
  }

  async joinCall(code: string): Promise<void> {
    const credential = this.secret;
    if (!credential) return;
    const session = this.session;
    this.set({ busy: true, error: null, notice: null });
    try {
      const join = await this.services.api.join(credential, code);
      if (!this.stale(session)) this.set({ phase: { kind: 'call', join } });
    } catch (e) {
      if (!this.stale(session)) this.set({ error: failureText(e) });
    } finally {
      this.set({ busy: false });
    }
  }

  async startCall(): Promise<void> {
    const credential = this.secret;
    if (!credential) return;
    const session = this.session;
    this.set({ busy: true, error: null, notice: null });
    let code: string;
    try {
      code = await this.services.api.start(credential);
    } catch (e) {
      if (!this.stale(session)) this.set({ error: failureText(e) });
      this.set({ busy: false });
      return;
    }
    this.set({ busy: false });
    if (this.stale(session)) return;
    await this.joinCall(code);
  }

  async signOut(): Promise<void> {
    const credential = this.secret;
    if (credential && isAccount(credential)) {
      // Not waited for: leaving must not hang on a service that does not answer.
      const { api } = this.services;
      void Promise.resolve()
        .then(() => api.signOut(credential))
        .catch(() => {});
    }
    await this.signedOut(null, this.session);
  }

  /** The call screen is done: back home with its note, and the profile refreshed at once. */
  exitCall(note?: string): void {
    this.set({ notice: note ?? null, phase: { kind: 'home' } });
    const credential = this.secret;
    if (credential) void this.load(credential);
  }

  private adopt(credential: string): void {
    this.secret = credential;
    this.session += 1;
    // A line about an earlier credential says nothing about this one.
    this.set({ secret: credential, error: null, loadProblem: null });
  }

  private async signedOut(note: string | null, session: number): Promise<void> {
    if (this.stale(session)) return;
    // Forget first, so that answers still on their way are dropped.
    this.secret = null;
    this.session += 1;
    let deleteFailure: string | null = null;
    try {
      await this.services.device.clearSecret();
    } catch (e) {
      // The credential stays in the store; the user still leaves a credential
      // the service refused, and is told that it could not be removed.
      deleteFailure = failureText(e);
    }
    this.fullscreen(false);
    this.set({
      secret: null,
      me: null,
      person: null,
      phase: { kind: 'welcome', note: leavingNote(note, deleteFailure) },
    });
  }

  private fullscreen(on: boolean): void {
    const { device } = this.services;
    void Promise.resolve()
      .then(() => device.setFullscreen(on))
      .catch(() => {});
  }

  private stale(session: number): boolean {
    return session !== this.session;
  }

  private inCall(): boolean {
    return this.fields.phase.kind === 'call';
  }

  private set(changes: Partial<Fields>): void {
    this.fields = { ...this.fields, ...changes };
    this.current = this.build();
    this.retime();
    for (const listener of [...this.listeners]) listener();
  }

  private build(): AppState {
    const { me } = this.fields;
    return { ...this.fields, lang: me ? langOf(me.room.locale) : systemLang() };
  }

  /** Keeps the tick and the store's retry in step with the state. */
  private retime(): void {
    const { secret, lang, storeFailure } = this.current;
    const tickKey = this.running && secret ? `${lang} ${secret}` : null;
    if (tickKey !== this.tickKey) {
      this.stopTick?.();
      this.stopTick = tickKey ? this.timers.every(TICK_MS, () => void this.tick()) : null;
      this.tickKey = tickKey;
    }
    // A store that could not be read is tried again on the same rhythm.
    const retryKey = this.running ? storeFailure : null;
    if (retryKey !== this.retryKey) {
      this.stopRetry?.();
      this.stopRetry = retryKey ? this.timers.after(TICK_MS, () => void this.readStore()) : null;
      this.retryKey = retryKey;
    }
  }
}
