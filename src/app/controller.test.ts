import { sampleHeartbeatResult, sampleJoinResult, sampleRoomMe } from '@corvane/rooms/fixtures';
import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../lib/api.ts';
import { TEXTS } from '../lib/i18n.ts';
import { AppController } from './controller.ts';
import {
  ACCOUNT,
  SCREEN,
  deferred,
  fakeServices,
  offline,
  onFakeClock,
  person,
  roomWith,
  unauthorized,
} from './fakes.ts';

const en = TEXTS.en;
const de = TEXTS.de;

type Fakes = ReturnType<typeof fakeServices>;

const flush = () => vi.advanceTimersByTimeAsync(0);
const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

/** A running controller over fakes, started from the given stored credential. */
async function begin(stored: string | null, setup?: (f: Fakes) => void) {
  const fakes = fakeServices(stored);
  fakes.api.personalMe.mockImplementation(async () => person());
  setup?.(fakes);
  const app = new AppController(fakes.services);
  app.run();
  await flush();
  const state = () => app.snapshot();
  const phase = () => app.snapshot().phase.kind;
  const note = () => {
    const p = app.snapshot().phase;
    return p.kind === 'welcome' ? p.note : undefined;
  };
  return { ...fakes, app, state, phase, note };
}

onFakeClock();

describe('a refused credential', () => {
  it.each([
    ['a screen secret', SCREEN, 'de-DE', de.revoked],
    ['a screen secret', SCREEN, 'en-GB', en.revoked],
    ['an account', ACCOUNT, 'de-AT', de.signInTitle],
    ['an account', ACCOUNT, 'tr-TR', TEXTS.tr.signInTitle],
  ])(
    'at start-up: %s is deleted and explained in the system language (%s)',
    async (_k, stored, system, text) => {
      vi.spyOn(navigator, 'language', 'get').mockReturnValue(system);
      const { device, state, note } = await begin(stored, (f) => {
        f.api.me.mockRejectedValue(unauthorized());
        f.api.personalMe.mockRejectedValue(unauthorized());
      });
      expect(device.clearSecret).toHaveBeenCalledTimes(1);
      expect(device.stored).toBeNull();
      expect(device.setFullscreen).toHaveBeenLastCalledWith(false);
      expect(note()).toBe(text);
      expect(state()).toMatchObject({ secret: null, me: null, person: null });
    },
  );

  it('is left even when it cannot be deleted, and the welcome note says so', async () => {
    const { api, app, note } = await begin(ACCOUNT, (f) =>
      f.device.clearSecret.mockRejectedValue('access denied'),
    );
    await app.signOut();
    expect(note()).toBe('access denied');
    await advance(60_000);
    expect(api.personalMe).toHaveBeenCalledTimes(1);
  });

  it('after a delivered sign-in: back to the welcome screen with the sign-in note', async () => {
    const { app, note } = await begin(null, (f) =>
      f.api.personalMe.mockRejectedValue(unauthorized()),
    );
    app.show({ kind: 'signin' });
    await app.deliver(ACCOUNT);
    expect(note()).toBe(en.signInTitle);
  });
});

describe('the credential', () => {
  it.each([
    ['an account', ACCOUNT, 'personalMe', false],
    ['a screen secret', SCREEN, 'me', true],
  ] as const)(
    'delivered as %s is stored, then loaded, with the window to match',
    async (_k, credential, load, full) => {
      const { api, app, device, state, phase } = await begin(null);
      const stored = vi.fn();
      app.show({ kind: 'signin' });
      await app.deliver(credential, stored);
      expect(device.setSecret).toHaveBeenCalledWith(credential);
      const [store, heard, loaded] = [device.setSecret, stored, api[load]].map(
        (f) => f.mock.invocationCallOrder[0] ?? 0,
      );
      expect(store).toBeLessThan(heard ?? 0);
      expect(heard).toBeLessThan(loaded ?? 0);
      expect(device.stored).toBe(credential);
      expect(phase()).toBe('home');
      expect(state().secret).toBe(credential);
      await flush();
      expect(device.setFullscreen).toHaveBeenLastCalledWith(full);
    },
  );

  it('that the store refuses rejects the delivery and is not taken into use', async () => {
    const { api, app, device, state, phase } = await begin(null, (f) =>
      f.device.setSecret.mockRejectedValue('invalid secret'),
    );
    const stored = vi.fn();
    app.show({ kind: 'enrol', note: null });
    await expect(app.deliver(SCREEN, stored)).rejects.toBe('invalid secret');
    expect(stored).not.toHaveBeenCalled();
    expect(device.stored).toBeNull();
    expect(state().secret).toBeNull();
    expect(phase()).toBe('enrol');
    await advance(60_000);
    expect(api.me).not.toHaveBeenCalled();
    expect(api.heartbeat).not.toHaveBeenCalled();
  });

  it('that cannot be read is shown, and read again every 30 seconds until it can', async () => {
    const { api, device, state, phase } = await begin(SCREEN, (f) =>
      f.device.getSecret.mockRejectedValueOnce('locked').mockRejectedValueOnce('still locked'),
    );
    expect(state().storeFailure).toBe('locked');
    expect(phase()).toBe('loading');
    await advance(29_999);
    expect(device.getSecret).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(state().storeFailure).toBe('still locked');
    expect(api.me).not.toHaveBeenCalled();
    await advance(30_000);
    expect(device.getSecret).toHaveBeenCalledTimes(3);
    expect(state().storeFailure).toBeNull();
    expect(phase()).toBe('home');
  });
});

describe('the 30-second tick', () => {
  it('for a screen: heartbeat first, then the profile, every 30 seconds from the start', async () => {
    const { api } = await begin(SCREEN);
    await advance(29_999);
    expect(api.heartbeat).not.toHaveBeenCalled();
    expect(api.me).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(api.heartbeat).toHaveBeenCalledWith(SCREEN, '0.3.0', false);
    expect(api.me).toHaveBeenCalledTimes(2);
    expect(api.heartbeat.mock.invocationCallOrder[0]).toBeLessThan(
      api.me.mock.invocationCallOrder[1] ?? 0,
    );
    await advance(30_000);
    expect(api.heartbeat).toHaveBeenCalledTimes(2);
    expect(api.me).toHaveBeenCalledTimes(3);
  });

  it('for a screen: loads only once a heartbeat succeeded', async () => {
    const { api, state, phase } = await begin(SCREEN, (f) => {
      f.api.me.mockRejectedValueOnce(offline());
      f.api.heartbeat
        .mockRejectedValueOnce(offline())
        .mockRejectedValueOnce(new ApiError(503, 'error', 'Busy.'));
    });
    expect(state().error).toBe(offline().message);
    expect(phase()).toBe('loading');
    await advance(60_000);
    expect(api.heartbeat).toHaveBeenCalledTimes(2);
    expect(api.me).toHaveBeenCalledTimes(1);
    await advance(30_000);
    expect(api.me).toHaveBeenCalledTimes(2);
    expect(phase()).toBe('home');
  });

  it('for an account: the profile every 30 seconds and never a heartbeat', async () => {
    const { api } = await begin(ACCOUNT);
    await advance(90_000);
    expect(api.personalMe).toHaveBeenCalledTimes(4);
    expect(api.heartbeat).not.toHaveBeenCalled();
  });

  it('in a call: reports the call, keeps the profile, and reloads it on leaving', async () => {
    const { api, app, state, phase } = await begin(SCREEN);
    await app.startCall();
    expect(phase()).toBe('call');
    await advance(60_000);
    expect(api.heartbeat).toHaveBeenCalledTimes(2);
    expect(api.heartbeat).toHaveBeenLastCalledWith(SCREEN, '0.3.0', true);
    expect(api.me).toHaveBeenCalledTimes(1);
    app.exitCall(en.callEnded);
    await flush();
    expect(api.me).toHaveBeenCalledTimes(2);
    expect(phase()).toBe('home');
    expect(state().notice).toBe(en.callEnded);
    await advance(30_000);
    expect(api.heartbeat).toHaveBeenLastCalledWith(SCREEN, '0.3.0', false);
  });

  it('reads the in-call flag when it fires, after the heartbeat answered', async () => {
    const beat = deferred<ReturnType<typeof sampleHeartbeatResult>>();
    const { api, app, phase } = await begin(SCREEN, (f) =>
      f.api.heartbeat.mockReturnValueOnce(beat.promise),
    );
    await advance(30_000);
    expect(api.heartbeat).toHaveBeenLastCalledWith(SCREEN, '0.3.0', false);
    await app.startCall();
    beat.resolve(sampleHeartbeatResult());
    await flush();
    expect(api.me).toHaveBeenCalledTimes(1);
    expect(phase()).toBe('call');
  });

  it.each([
    ['another version', '0.4.0', '0.4.0'],
    ['the running version', '0.3.0', null],
    ['none', null, null],
    ['an empty text', '', null],
  ])('offers an update when the service reports %s', async (_what, latest, update) => {
    const { api, state } = await begin(SCREEN, (f) =>
      f.api.heartbeat
        .mockResolvedValueOnce({ ...sampleHeartbeatResult(), latestVersion: '0.9.0' })
        .mockResolvedValue({ ...sampleHeartbeatResult(), latestVersion: latest }),
    );
    await advance(30_000);
    expect(state().update).toBe('0.9.0');
    await advance(30_000);
    expect(api.heartbeat).toHaveBeenCalledTimes(2);
    expect(state().update).toBe(update);
  });

  it('never offers an update to an account', async () => {
    const { state } = await begin(ACCOUNT);
    await advance(30_000);
    expect(state().update).toBeNull();
  });

  it('a refused heartbeat signs out with the note in the profile language', async () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('en-US');
    const { api, device, note, phase } = await begin(SCREEN, (f) => {
      f.api.me.mockResolvedValue(roomWith((m) => (m.room.locale = 'de')));
      f.api.heartbeat.mockRejectedValue(unauthorized());
    });
    expect(phase()).toBe('home');
    await advance(30_000);
    expect(device.stored).toBeNull();
    expect(api.me).toHaveBeenCalledTimes(1);
    expect(note()).toBe(de.revoked);
    await advance(60_000);
    expect(api.heartbeat).toHaveBeenCalledTimes(1);
  });

  it('a refused profile on a tick signs out with the note in the system language', async () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('tr-TR');
    const { note, phase } = await begin(SCREEN, (f) =>
      f.api.me
        .mockResolvedValueOnce(roomWith((m) => (m.room.locale = 'de')))
        .mockRejectedValue(unauthorized()),
    );
    expect(phase()).toBe('home');
    await advance(30_000);
    expect(note()).toBe(TEXTS.tr.revoked);
  });

  it('restarts with a fresh count when the text language changes', async () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('en-US');
    const { api, app, state } = await begin(SCREEN, (f) =>
      f.api.me
        .mockRejectedValueOnce(offline())
        .mockResolvedValue(roomWith((m) => (m.room.locale = 'de'))),
    );
    expect(state().lang).toBe('en');
    await advance(10_000);
    await app.load(SCREEN);
    expect(state().lang).toBe('de');
    await advance(25_000);
    expect(api.heartbeat).not.toHaveBeenCalled();
    await advance(5_000);
    expect(api.heartbeat).toHaveBeenCalledTimes(1);
  });

  it('stops with the controller, and resumes with a fresh count', async () => {
    const { api, app } = await begin(SCREEN);
    await advance(20_000);
    app.stop();
    await advance(60_000);
    expect(api.heartbeat).not.toHaveBeenCalled();
    app.run();
    await advance(29_999);
    expect(api.heartbeat).not.toHaveBeenCalled();
    await advance(1);
    expect(api.heartbeat).toHaveBeenCalledTimes(1);
    expect(api.me).toHaveBeenCalledTimes(2);
  });
});

describe('the home screen actions', () => {
  it('start creates a meeting with no title and joins it', async () => {
    const { api, app, state } = await begin(SCREEN);
    await app.startCall();
    expect(api.start).toHaveBeenCalledWith(SCREEN);
    expect(api.join).toHaveBeenCalledWith(SCREEN, 'abcdefghjkmn');
    expect(state().phase).toEqual({ kind: 'call', join: sampleJoinResult() });
    expect(state().busy).toBe(false);
  });

  it('a call that ends quietly leaves no notice, and a notice stays until the next start', async () => {
    const { api, app, state } = await begin(SCREEN);
    await app.startCall();
    app.exitCall();
    await flush();
    expect(state().notice).toBeNull();
    await app.startCall();
    app.exitCall(en.callEnded);
    await advance(60_000);
    expect(state().notice).toBe(en.callEnded);
    api.start.mockRejectedValueOnce(offline());
    await app.startCall();
    expect(state().notice).toBeNull();
    expect(state().error).toBe(offline().message);
  });

  it('signs out even when the service does not answer', async () => {
    const { api, app, device, phase } = await begin(ACCOUNT, (f) =>
      f.api.signOut.mockReturnValue(new Promise(() => {})),
    );
    await app.signOut();
    expect(api.signOut).toHaveBeenCalledWith(ACCOUNT);
    expect(device.stored).toBeNull();
    expect(phase()).toBe('welcome');
  });
});

describe('answers that arrive after a sign-out', () => {
  it.each([
    ['an account', ACCOUNT, 'personalMe'],
    ['a screen', SCREEN, 'me'],
  ] as const)('a profile load of %s that finishes later changes nothing', async (_k, c, load) => {
    const late = deferred<never>();
    const { api, app, device, state, phase } = await begin(c);
    api[load].mockReturnValueOnce(late.promise);
    await advance(30_000);
    await app.signOut();
    await flush();
    expect(phase()).toBe('welcome');
    const fullscreenCalls = device.setFullscreen.mock.calls.length;
    // Either mock takes the one deferred answer; its profile matches the credential.
    late.resolve((load === 'me' ? sampleRoomMe() : person()) as never);
    await flush();
    expect(phase()).toBe('welcome');
    expect(state().me).toBeNull();
    expect(device.setFullscreen).toHaveBeenCalledTimes(fullscreenCalls);
    await advance(60_000);
    expect(api[load]).toHaveBeenCalledTimes(2);
  });

  it('a refusal that finishes later does not sign the next person out', async () => {
    const late = deferred<never>();
    const { api, app, device, phase } = await begin(ACCOUNT);
    api.personalMe.mockReturnValueOnce(late.promise);
    await advance(30_000);
    await app.signOut();
    app.show({ kind: 'signin' });
    await app.deliver(ACCOUNT);
    expect(phase()).toBe('home');
    late.reject(unauthorized());
    await flush();
    expect(phase()).toBe('home');
    expect(device.stored).toBe(ACCOUNT);
  });

  it('a join that finishes later does not open the call', async () => {
    const late = deferred<ReturnType<typeof sampleJoinResult>>();
    const { api, app, phase } = await begin(ACCOUNT);
    api.join.mockReturnValueOnce(late.promise);
    const joining = app.joinCall('abcdefghjkmn');
    await app.signOut();
    late.resolve(sampleJoinResult());
    await joining;
    expect(phase()).toBe('welcome');
  });

  it('a refusal to an overlapping tick signs out once', async () => {
    const load = deferred<never>();
    const { device, note, phase } = await begin(SCREEN, (f) => {
      f.api.heartbeat
        .mockResolvedValueOnce(sampleHeartbeatResult())
        .mockRejectedValueOnce(unauthorized());
      f.api.me.mockResolvedValueOnce(sampleRoomMe()).mockReturnValueOnce(load.promise);
    });
    await advance(60_000);
    expect(note()).toBe(en.revoked);
    load.reject(unauthorized());
    await flush();
    expect(device.clearSecret).toHaveBeenCalledTimes(1);
    expect(phase()).toBe('welcome');
  });
});
