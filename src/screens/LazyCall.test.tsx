// @vitest-environment jsdom
import { sampleJoinResult, sampleRoomMe } from '@corvane/rooms/fixtures';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deferred, fakeServices, onFakeClock, SCREEN } from '../app/fakes.ts';
import { ServicesContext } from '../app/useServices.ts';
import { SERVICE_WAIT_MS } from '../call/patience.ts';
import { TEXTS } from '../lib/i18n.ts';
import type { CallProps } from './Call.tsx';
import { lazyCallScreen, type LoadCallScreen } from './LazyCall.tsx';

const en = TEXTS.en;

function TheCall({ join, onExit }: CallProps) {
  return (
    <button type="button" onClick={() => onExit(en.callEnded)}>
      the call {join.code}
    </button>
  );
}

const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
const click = async (name: string) => {
  act(() => {
    fireEvent.click(screen.getByRole('button', { name }));
  });
  await flush();
};

/** A loader whose answers the test gives, one per fetch. */
function loader() {
  const fetches: ReturnType<typeof deferred<typeof TheCall>>[] = [];
  const load = vi.fn<LoadCallScreen>(() => {
    const d = deferred<typeof TheCall>();
    fetches.push(d);
    return d.promise;
  });
  return { load, fetches, last: () => fetches.at(-1)! };
}

function show(Screen: ReturnType<typeof lazyCallScreen>) {
  const fakes = fakeServices(SCREEN);
  const onExit = vi.fn();
  const props: CallProps = {
    secret: SCREEN,
    me: sampleRoomMe(),
    join: sampleJoinResult(),
    t: en,
    onExit,
  };
  const view = render(
    <ServicesContext.Provider value={fakes.services}>
      <Screen {...props} />
    </ServicesContext.Provider>,
  );
  return { ...fakes, onExit, view };
}

const callShown = () => screen.queryByRole('button', { name: /^the call / });

onFakeClock();

describe('the call screen fetched when a call opens', () => {
  it('shows the connecting line until its code is here, then the call with what it was given', async () => {
    const l = loader();
    const Screen = lazyCallScreen(l.load);
    const first = show(Screen);
    await flush();
    expect(screen.getByRole('status')).toHaveTextContent(en.connecting);
    expect(screen.queryByRole('button')).toBeNull();
    l.last().resolve(TheCall);
    await flush();
    expect(callShown()).toHaveTextContent(`the call ${sampleJoinResult().code}`);
    await click(`the call ${sampleJoinResult().code}`);
    expect(first.onExit).toHaveBeenCalledWith(en.callEnded);

    // The next call opens at once, with the code already here.
    first.view.unmount();
    show(Screen);
    expect(callShown()).not.toBeNull();
    expect(l.load).toHaveBeenCalledTimes(1);
  });

  it('fetched ahead, the code is fetched once for the screen that follows', async () => {
    const l = loader();
    const Screen = lazyCallScreen(l.load);
    Screen.preload();
    Screen.preload();
    show(Screen);
    await flush();
    l.last().resolve(TheCall);
    await flush();
    expect(callShown()).not.toBeNull();
    expect(l.load).toHaveBeenCalledTimes(1);
  });

  it('a failed fetch says so and offers to try again, which fetches afresh', async () => {
    const l = loader();
    const Screen = lazyCallScreen(l.load);
    // A failure of a fetch made ahead is left for the screen to show, never thrown unhandled.
    Screen.preload();
    l.last().reject(new TypeError('Failed to fetch dynamically imported module'));
    await flush();
    const { onExit, api } = show(Screen);
    await flush();
    // The fetch ahead failed and was forgotten: the screen fetched again.
    expect(l.load).toHaveBeenCalledTimes(2);
    l.last().reject(new TypeError('Failed to fetch dynamically imported module'));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent(en.callOpenFault);
    await click(en.errorRetry);
    expect(l.load).toHaveBeenCalledTimes(3);
    expect(screen.getByRole('status')).toHaveTextContent(en.connecting);
    l.last().resolve(TheCall);
    await flush();
    expect(callShown()).not.toBeNull();
    expect(onExit).not.toHaveBeenCalled();
    expect(api.leave).not.toHaveBeenCalled();
  });

  it.each([
    ['answers', (a: ReturnType<typeof deferred<unknown>>) => a.resolve({}), 0],
    ['refuses', (a: ReturnType<typeof deferred<unknown>>) => a.reject(new Error('500')), 0],
    ['never answers', () => {}, SERVICE_WAIT_MS],
  ] as const)(
    'leaving after a failed fetch tells the room service and goes home when it %s',
    async (_w, settle, wait) => {
      const l = loader();
      const Screen = lazyCallScreen(l.load);
      const answer = deferred<unknown>();
      const { onExit, api } = show(Screen);
      api.leave.mockReturnValueOnce(answer.promise);
      await flush();
      l.last().reject(new TypeError('Failed to fetch dynamically imported module'));
      await flush();
      await click(en.leave);
      expect(api.leave).toHaveBeenCalledWith(SCREEN, sampleJoinResult().code);
      // Nothing else can be started meanwhile.
      expect(screen.getByRole('button', { name: en.leave })).toBeDisabled();
      expect(screen.getByRole('button', { name: en.errorRetry })).toBeDisabled();
      expect(onExit).not.toHaveBeenCalled();
      settle(answer);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(wait);
      });
      expect(onExit).toHaveBeenCalledTimes(1);
      expect(onExit).toHaveBeenCalledWith();
      expect(l.load).toHaveBeenCalledTimes(1);
    },
  );

  it('a screen gone before the code arrives is left alone', async () => {
    const l = loader();
    const Screen = lazyCallScreen(l.load);
    const errors = vi.spyOn(console, 'error');
    show(Screen).view.unmount();
    l.last().reject(new TypeError('Failed to fetch dynamically imported module'));
    await flush();
    expect(errors).not.toHaveBeenCalled();
  });
});
