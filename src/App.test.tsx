// @vitest-environment jsdom
import { ValidationError } from '@corvane/rooms';
import { sampleHeartbeatResult, sampleRoomMe } from '@corvane/rooms/fixtures';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { App } from './App.tsx';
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
} from './app/fakes.ts';
import { ApiError } from './lib/api.ts';
import { TEXTS } from './lib/i18n.ts';
import type { CallProps } from './screens/Call.tsx';

const en = TEXTS.en;
const de = TEXTS.de;

/** Stands in for the call screen: shows what it was given and exits on request. */
function FakeCall({ join, secret, me, personal, onExit, t }: CallProps) {
  return (
    <div>
      <h1>
        call {join.code} as {me.room.name} with {secret.slice(0, 5)}
        {personal ? ` for ${personal.email}` : ''}
      </h1>
      <button type="button" onClick={() => onExit(t.callEnded)}>
        leave with note
      </button>
      <button type="button" onClick={() => onExit()}>
        leave quietly
      </button>
    </div>
  );
}

const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

type Fakes = ReturnType<typeof fakeServices>;

// Plain DOM events, each followed by the answers it set off: the flow runs on
// fake timers, which user-event's own waiting does not advance.
const user = {
  click: async (el: HTMLElement) => {
    act(() => {
      fireEvent.click(el);
    });
    await flush();
  },
  type: async (el: HTMLElement, text: string) => {
    act(() => {
      fireEvent.change(el, { target: { value: text } });
    });
    await flush();
  },
};

async function mount(stored: string | null, setup?: (f: Fakes) => void) {
  const fakes = fakeServices(stored);
  fakes.api.personalMe.mockImplementation(async () => person());
  setup?.(fakes);
  const view = render(<App services={fakes.services} CallScreen={FakeCall} />);
  await flush();
  return { ...fakes, user, view };
}

const onHome = (name = 'Harbour Room') => screen.getByRole('heading', { level: 1, name });
const onWelcome = () => screen.getByRole('heading', { name: en.welcomeTitle });
const noteShown = () => screen.queryByRole('alert')?.textContent ?? null;

onFakeClock();

describe('start-up', () => {
  it.each([null, ''])(
    'with stored credential %j shows the welcome screen and sends nothing',
    async (stored) => {
      const { api, device } = await mount(stored);
      onWelcome();
      expect(noteShown()).toBeNull();
      for (const call of Object.values(api)) expect(call).not.toHaveBeenCalled();
      expect(device.setFullscreen).not.toHaveBeenCalled();
      await advance(60_000);
      for (const call of Object.values(api)) expect(call).not.toHaveBeenCalled();
    },
  );

  it('shows the connecting line until the profile arrives', async () => {
    const answer = deferred<ReturnType<typeof sampleRoomMe>>();
    const { device } = await mount(SCREEN, (f) => f.api.me.mockReturnValue(answer.promise));
    expect(screen.getByRole('status')).toHaveTextContent(en.connecting);
    expect(screen.queryByRole('button', { name: en.errorRetry })).toBeNull();
    answer.resolve(sampleRoomMe());
    await flush();
    onHome();
    expect(device.setFullscreen).toHaveBeenLastCalledWith(true);
  });

  it('loads a screen secret as a room in full screen', async () => {
    const { api, device } = await mount(SCREEN);
    expect(api.me).toHaveBeenCalledWith(SCREEN);
    expect(api.personalMe).not.toHaveBeenCalled();
    onHome();
    expect(screen.getByText('Northwind Ltd')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: en.signOut })).toBeNull();
    expect(device.setFullscreen).toHaveBeenCalledWith(true);
    expect(device.setFullscreen).not.toHaveBeenCalledWith(false);
  });

  it('loads an account as a person in a normal window, in the system time zone', async () => {
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    const { api, device } = await mount(ACCOUNT, (f) =>
      f.api.personalMe.mockResolvedValue(person()),
    );
    expect(api.personalMe).toHaveBeenCalledWith(ACCOUNT);
    expect(api.me).not.toHaveBeenCalled();
    onHome('Ada Demir');
    expect(screen.getByText('ada@example.com')).toBeInTheDocument();
    expect(screen.getByText(en.signedInAs)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: en.signOut })).toBeInTheDocument();
    expect(device.setFullscreen).toHaveBeenCalledWith(false);
    expect(device.setFullscreen).not.toHaveBeenCalledWith(true);
    const clock = new Intl.DateTimeFormat('en', {
      hour: 'numeric',
      minute: '2-digit',
      timeZone: zone,
    }).format(Date.now());
    expect(screen.getByText(clock)).toBeInTheDocument();
  });

  it.each([
    ['no answer', offline(), null],
    [
      'a service failure',
      new ApiError(500, 'error', 'Something went wrong.'),
      'Something went wrong.',
    ],
    [
      'a malformed answer',
      new ValidationError('RoomMe', [{ path: 'room.name', message: 'expected text' }]),
      'Invalid RoomMe: room.name: expected text',
    ],
  ])(
    'after %s shows the offline state with retry, and retry loads',
    async (_what, failure, problem) => {
      const { api, user } = await mount(SCREEN, (f) => f.api.me.mockRejectedValueOnce(failure));
      expect(screen.getByRole('status')).toHaveTextContent(en.offline);
      if (problem) expect(screen.getByText(problem)).toBeInTheDocument();
      await user.click(screen.getByRole('button', { name: en.errorRetry }));
      await flush();
      onHome();
      expect(api.me).toHaveBeenCalledTimes(2);
      expect(api.heartbeat).not.toHaveBeenCalled();
    },
  );
});

describe('a credential store that fails', () => {
  it('shows a failed read with a retry, and tries again by itself', async () => {
    const { api, device, user } = await mount(SCREEN, (f) =>
      f.device.getSecret
        .mockRejectedValueOnce('the keyring is locked')
        .mockRejectedValueOnce('still locked'),
    );
    expect(screen.getByRole('alert')).toHaveTextContent('the keyring is locked');
    await user.click(screen.getByRole('button', { name: en.errorRetry }));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('still locked');
    expect(api.me).not.toHaveBeenCalled();
    await advance(30_000);
    expect(device.getSecret).toHaveBeenCalledTimes(3);
    onHome();
  });

  it('shows a refused store on the sign-in form and takes nothing into use', async () => {
    const { api, device, user } = await mount(null, (f) =>
      f.device.setSecret.mockRejectedValue('invalid secret'),
    );
    await user.click(screen.getByRole('button', { name: en.signInCta }));
    await user.type(screen.getByLabelText(en.email), 'ada@example.com');
    await user.type(screen.getByLabelText(en.password), 'pw');
    await user.click(screen.getByRole('button', { name: en.signInButton }));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('invalid secret');
    expect(screen.getByRole('button', { name: en.signInButton })).toBeEnabled();
    expect(device.stored).toBeNull();
    await advance(60_000);
    expect(api.personalMe).not.toHaveBeenCalled();
  });
});

describe('moving between the screens without a credential', () => {
  it.each([
    [en.signInCta, en.signInTitle],
    [en.setupScreen, en.enrolTitle],
  ])(
    '%s leads to %s, and back leads to the welcome screen without a note',
    async (choice, title) => {
      vi.spyOn(navigator, 'language', 'get').mockReturnValue('en-US');
      const { user } = await mount(SCREEN, (f) => f.api.me.mockRejectedValue(unauthorized()));
      expect(noteShown()).toBe(en.revoked);
      await user.click(screen.getByRole('button', { name: choice }));
      screen.getByRole('heading', { name: title });
      await user.click(screen.getByRole('button', { name: en.backBtn }));
      onWelcome();
      expect(noteShown()).toBeNull();
    },
  );

  it('takes an enrolled secret into use and goes full screen', async () => {
    const { api, device, user } = await mount(null);
    await user.click(screen.getByRole('button', { name: en.setupScreen }));
    await user.type(screen.getByLabelText(en.enrolCode), 'abcd2345');
    await user.click(screen.getByRole('button', { name: en.enrolButton }));
    await flush();
    expect(device.stored).toBe(SCREEN);
    expect(api.me).toHaveBeenCalledWith(SCREEN);
    onHome();
    expect(device.setFullscreen).toHaveBeenLastCalledWith(true);
  });

  it.each([
    ['sign-in', en.signInCta, en.signInTitle],
    ['enrol', en.setupScreen, en.enrolTitle],
  ])(
    'after %s a failed load keeps the form, says why, and the tick moves on',
    async (_f, choice, title) => {
      const { api, user } = await mount(null, (f) => {
        f.api.me.mockRejectedValueOnce(offline());
        f.api.personalMe.mockRejectedValueOnce(offline());
      });
      await user.click(screen.getByRole('button', { name: choice }));
      if (choice === en.signInCta) {
        await user.type(screen.getByLabelText(en.email), 'ada@example.com');
        await user.type(screen.getByLabelText(en.password), 'pw');
        await user.click(screen.getByRole('button', { name: en.signInButton }));
      } else {
        await user.type(screen.getByLabelText(en.enrolCode), 'abcd2345');
        await user.click(screen.getByRole('button', { name: en.enrolButton }));
      }
      await flush();
      screen.getByRole('heading', { name: title });
      expect(screen.getByRole('alert')).toHaveTextContent(offline().message);
      await advance(30_000);
      expect(api.me.mock.calls.length + api.personalMe.mock.calls.length).toBe(2);
      screen.getByRole('heading', { level: 1, name: /Harbour Room|Ada Demir/ });
    },
  );
});

describe('the text language', () => {
  it.each([
    ['de', de.startNow, 'de'],
    ['tr', TEXTS.tr.startNow, 'tr'],
    ['en', en.startNow, 'en'],
    ['de-DE', en.startNow, 'en'],
    ['DE', en.startNow, 'en'],
    ['', en.startNow, 'en'],
  ])('a profile locale of %j', async (locale, startNow, lang) => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('de-DE');
    await mount(SCREEN, (f) =>
      f.api.me.mockResolvedValue(roomWith((m) => (m.room.locale = locale))),
    );
    expect(screen.getByRole('button', { name: startNow })).toBeInTheDocument();
    expect(document.documentElement.lang).toBe(lang);
  });

  it('follows the system before any profile is loaded', async () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('de-DE');
    await mount(null);
    screen.getByRole('heading', { name: de.welcomeTitle });
  });
});

describe('the home screen actions', () => {
  it('start opens the call screen with the room and its credential', async () => {
    const { api, user } = await mount(SCREEN);
    await user.click(screen.getByRole('button', { name: en.startNow }));
    await flush();
    expect(api.start).toHaveBeenCalledWith(SCREEN);
    screen.getByRole('heading', { name: /^call abcdefghjkmn as Harbour Room with SSSSS$/ });
  });

  it.each([
    ['starting', en.startNow, 'start'],
    ['joining', en.join, 'join'],
  ] as const)(
    '%s has the call screen fetch its code while the room service answers',
    async (_w, button, op) => {
      const answer = deferred<never>();
      const fakes = fakeServices(SCREEN);
      (op === 'start' ? fakes.api.start : fakes.api.join).mockReturnValueOnce(answer.promise);
      const preload = vi.fn();
      const Lazy = Object.assign((p: CallProps) => <FakeCall {...p} />, { preload });
      render(<App services={fakes.services} CallScreen={Lazy} />);
      await flush();
      expect(preload).not.toHaveBeenCalled();
      await user.click(screen.getAllByRole('button', { name: button })[0]!);
      expect(preload).toHaveBeenCalledTimes(1);
      onHome();
    },
  );

  it('shows the update that a heartbeat reported', async () => {
    await mount(SCREEN, (f) =>
      f.api.heartbeat.mockResolvedValue({ ...sampleHeartbeatResult(), latestVersion: '0.4.0' }),
    );
    expect(screen.queryByText(/Update .* is available/)).toBeNull();
    await advance(30_000);
    expect(screen.getByText(en.updateAvailable('0.4.0'))).toBeInTheDocument();
  });

  it('joins from the agenda and passes a person on to the call', async () => {
    const { api, user } = await mount(ACCOUNT);
    await user.click(screen.getByRole('button', { name: en.join }));
    await flush();
    expect(api.join).toHaveBeenCalledWith(ACCOUNT, 'abcdefghjkmn');
    screen.getByRole('heading', { name: /for ada@example\.com$/ });
  });

  it.each([
    ['start', en.startNow, 'start'],
    ['join', en.join, 'join'],
  ] as const)(
    'a failed %s shows its message, hides the notice and frees the buttons',
    async (_w, button, op) => {
      const answer = deferred<never>();
      const { api, user } = await mount(SCREEN, (f) =>
        f.api.me.mockResolvedValue(roomWith((m) => (m.meetings = [m.meetings[0]!]))),
      );
      await user.click(screen.getByRole('button', { name: en.startNow }));
      await flush();
      await user.click(screen.getByRole('button', { name: 'leave with note' }));
      await flush();
      expect(screen.getByRole('status')).toHaveTextContent(en.callEnded);
      (op === 'start' ? api.start : api.join).mockReturnValueOnce(answer.promise);
      await user.click(screen.getByRole('button', { name: button }));
      await flush();
      expect(screen.getByRole('button', { name: en.startNow })).toBeDisabled();
      expect(screen.getByRole('button', { name: en.join })).toBeDisabled();
      expect(screen.queryByRole('status')).toBeNull();
      answer.reject(new ApiError(403, 'limit', 'This room used its minutes.'));
      await flush();
      expect(screen.getByRole('alert')).toHaveTextContent('This room used its minutes.');
      expect(screen.getByRole('button', { name: en.startNow })).toBeEnabled();
      expect(screen.getByRole('button', { name: en.join })).toBeEnabled();
      onHome();
    },
  );

  it('signs a person out on the service and here', async () => {
    const { api, device, user } = await mount(ACCOUNT);
    await user.click(screen.getByRole('button', { name: en.signOut }));
    await flush();
    expect(api.signOut).toHaveBeenCalledWith(ACCOUNT);
    expect(device.stored).toBeNull();
    expect(device.setFullscreen).toHaveBeenLastCalledWith(false);
    onWelcome();
    expect(noteShown()).toBeNull();
  });
});
