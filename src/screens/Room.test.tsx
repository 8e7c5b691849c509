// @vitest-environment jsdom
import type { RoomMe } from '@corvane/rooms';
import { sampleMeeting, sampleRoomMe } from '@corvane/rooms/fixtures';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServices } from '../app/fakes.ts';
import { ServicesContext } from '../app/useServices.ts';
import { TEXTS } from '../lib/i18n.ts';
import { Room, type PersonalInfo, type RoomProps } from './Room.tsx';

const en = TEXTS.en;

function room(change?: (m: RoomMe) => void): RoomMe {
  const m = sampleRoomMe();
  change?.(m);
  return m;
}

function setup(props: Partial<RoomProps> = {}) {
  const fakes = fakeServices();
  const onStart = vi.fn();
  const onJoin = vi.fn();
  const all: RoomProps = {
    me: room(),
    t: en,
    busy: false,
    error: null,
    notice: null,
    update: null,
    onStart,
    onJoin,
    ...props,
  };
  const ui = (p: RoomProps) => (
    <ServicesContext.Provider value={fakes.services}>
      <Room {...p} />
    </ServicesContext.Provider>
  );
  const view = render(ui(all));
  const rerender = (more: Partial<RoomProps>) => view.rerender(ui({ ...all, ...more }));
  return { ...fakes, onStart, onJoin, view, rerender, user: userEvent.setup() };
}

const personal = (more: Partial<PersonalInfo> = {}): PersonalInfo => ({
  email: 'ada@example.com',
  plan: 'free',
  ai: false,
  onSignOut: vi.fn(),
  ...more,
});

const agenda = () => screen.getByRole('region', { name: en.todaysMeetings });
const whenOf = (title: string) =>
  within(agenda()).getByText(title).closest('li')?.querySelector('.when');

afterEach(() => {
  vi.useRealTimers();
});

describe('the footer', () => {
  it.each([
    [1200, 300, 900],
    [600, 600, 0],
    [600, 750, 0],
  ])('of a room with %i minutes and %i used shows %i left', (cap, used, left) => {
    setup({
      me: room((m) => Object.assign(m.limits, { minutesPerScreen: cap, minutesUsed: used })),
    });
    expect(screen.getByText(en.minutesLeft(left))).toBeInTheDocument();
    expect(screen.getByText('Northwind Ltd').closest('.owner')).toHaveTextContent(
      `${en.belongsTo} Northwind Ltd`,
    );
    expect(screen.queryByRole('button', { name: en.signOut })).toBeNull();
    expect(screen.queryByText(en.aiPaid, { exact: false })).toBeNull();
  });

  it.each([
    ['a free plan', false, true],
    ['a plan with AI', true, false],
  ])('of a person on %s', async (_what, ai, offersPlans) => {
    const info = personal({ ai, plan: ai ? 'business' : 'free' });
    const { device, user } = setup({
      me: room((m) => Object.assign(m.limits, { minutesPerScreen: 60, minutesUsed: 90 })),
      personal: info,
    });
    expect(screen.getByText('ada@example.com').closest('.owner')).toHaveTextContent(
      `${en.signedInAs} ada@example.com ${en.planLabel(info.plan)}`,
    );
    expect(screen.getByText(en.videoMinutesLeft(0))).toBeInTheDocument();
    expect(screen.queryByText(en.belongsTo)).toBeNull();
    expect(screen.getByRole('heading', { name: en.upcomingCalls })).toBeInTheDocument();
    expect(agenda()).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: en.signOut }));
    expect(info.onSignOut).toHaveBeenCalled();
    const plans = screen.queryByRole('button', { name: en.seePlans });
    if (!offersPlans) {
      expect(plans).toBeNull();
      return;
    }
    expect(screen.getByText(en.aiPaid, { exact: false })).toBeInTheDocument();
    await user.click(plans!);
    expect(device.openCorvane).toHaveBeenCalledWith('/pricing');
  });
});

describe('the agenda', () => {
  it('shows live meetings with the dot, start times in the room zone, and nothing otherwise', () => {
    setup({
      me: room((m) => {
        m.room.timezone = 'America/New_York';
        m.meetings = [
          sampleMeeting({ title: 'Running', state: 'live', startsAt: '2026-12-16T09:30:00Z' }),
          sampleMeeting({ title: 'Planned', startsAt: '2026-12-16T14:05:00Z' }),
          sampleMeeting({ title: 'Whenever', startsAt: null }),
          sampleMeeting({ title: 'Unreadable', startsAt: 'soon' }),
        ];
      }),
    });
    expect(whenOf('Running')).toHaveTextContent(en.live);
    expect(whenOf('Running')?.querySelector('.live-dot')).not.toBeNull();
    expect(whenOf('Planned')?.textContent?.replace(/\s/g, ' ')).toBe('9:05 AM');
    expect(whenOf('Whenever')).toHaveTextContent(/^$/);
    expect(whenOf('Unreadable')).toHaveTextContent(/^$/);
    expect(
      within(agenda())
        .getAllByRole('listitem')
        .map((li) => li.querySelector('.meeting-title')?.textContent),
    ).toEqual(['Running', 'Planned', 'Whenever', 'Unreadable']);
  });

  it('with no meetings says so', () => {
    setup({ me: room((m) => (m.meetings = [])) });
    expect(within(agenda()).getByText(en.noMeetings)).toBeInTheDocument();
    expect(within(agenda()).queryByRole('list')).toBeNull();
    expect(screen.getByRole('heading', { name: en.todaysMeetings })).toBeInTheDocument();
  });

  it('joins a meeting by its code', async () => {
    const { onJoin, user } = setup();
    await user.click(within(agenda()).getAllByRole('button', { name: en.join })[1]!);
    expect(onJoin).toHaveBeenCalledWith('pqrstuvwxyz2');
  });
});

describe('the actions', () => {
  const buttons = () => ({
    start: screen.getByRole('button', { name: en.startNow }),
    code: screen.getByRole('button', { name: en.joinCode }),
    joins: within(agenda()).getAllByRole('button', { name: en.join }),
  });

  it.each([
    ['ready', false, true, true, true],
    ['without video', false, false, false, true],
    ['busy', true, true, false, false],
    ['busy without video', true, false, false, false],
  ])('%s', (_what, busy, video, mainOn, agendaOn) => {
    setup({ busy, me: room((m) => (m.services.video = video)) });
    const b = buttons();
    expect(b.start).toHaveProperty('disabled', !mainOn);
    expect(b.code).toHaveProperty('disabled', !mainOn);
    for (const j of b.joins) expect(j).toHaveProperty('disabled', !agendaOn);
  });

  it('start runs onStart', async () => {
    const { onStart, user } = setup();
    await user.click(buttons().start);
    expect(onStart).toHaveBeenCalledTimes(1);
  });
});

describe('the lines under the actions', () => {
  it('an error hides the notice, and the notice returns when the error clears', () => {
    const { rerender } = setup({ notice: en.callEnded });
    expect(screen.getByRole('status')).toHaveTextContent(en.callEnded);
    rerender({ notice: en.callEnded, error: 'This room used its minutes.' });
    expect(screen.getByRole('alert')).toHaveTextContent('This room used its minutes.');
    expect(screen.queryByText(en.callEnded)).toBeNull();
    rerender({ notice: en.callEnded, error: null });
    expect(screen.getByRole('status')).toHaveTextContent(en.callEnded);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('the update notice appears with its version', () => {
    const { rerender } = setup();
    expect(screen.queryByText(/is available/)).toBeNull();
    rerender({ update: '0.4.1' });
    expect(screen.getByText(en.updateAvailable('0.4.1'))).toHaveClass('pill', 'warn');
  });
});

describe('the place', () => {
  it.each([
    ['2nd floor', true],
    ['', false],
  ])('address %j shown: %s', (address, shown) => {
    const { view } = setup({ me: room((m) => (m.room.address = address)) });
    expect(screen.getByRole('heading', { level: 1, name: 'Harbour Room' })).toBeInTheDocument();
    expect(view.container.querySelector('.place-address') !== null).toBe(shown);
  });
});

describe('the join sheet', () => {
  async function open() {
    const s = setup();
    await s.user.click(screen.getByRole('button', { name: en.joinCode }));
    const sheet = screen.getByRole('dialog', { name: en.joinCode });
    const entry = within(sheet).getByRole('textbox', { name: en.joinCodeLabel });
    const join = within(sheet).getByRole('button', { name: en.join });
    return { ...s, sheet, entry, join };
  }

  it.each([
    ['a bare code', 'abcdefghjkmn', 'abcdefghjkmn'],
    ['a code with dashes and spaces', ' ABCD-EFGH-JKMN ', 'abcdefghjkmn'],
    ['a join link', 'https://corvane.example/meet/abcdefghjkmn?x=1', 'abcdefghjkmn'],
    ['a code with an l', 'abcdefghjkml', null],
    ['a short code', 'abcdefghjkm', null],
    ['words', 'hello there', null],
  ])('with %s', async (_what, typed, code) => {
    const { entry, join, onJoin, user } = await open();
    expect(entry).toHaveFocus();
    expect(join).toBeDisabled();
    await user.type(entry, typed);
    expect(join).toHaveProperty('disabled', code === null);
    await user.type(entry, '{Enter}');
    if (code) expect(onJoin).toHaveBeenCalledWith(code);
    else expect(onJoin).not.toHaveBeenCalled();
  });

  it('closes on submit keeping the text, and on cancel emptying it', async () => {
    const { entry, join, user } = await open();
    await user.type(entry, 'abcdefghjkmn');
    await user.click(join);
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.click(screen.getByRole('button', { name: en.joinCode }));
    const again = screen.getByRole('textbox', { name: en.joinCodeLabel });
    expect(again).toHaveValue('abcdefghjkmn');
    await user.click(screen.getByRole('button', { name: en.cancel }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: en.joinCode })).toHaveFocus();
    await user.click(screen.getByRole('button', { name: en.joinCode }));
    expect(screen.getByRole('textbox', { name: en.joinCodeLabel })).toHaveValue('');
  });

  it('does not close on Escape or a tap beside the panel', async () => {
    const { sheet, entry, user } = await open();
    await user.type(entry, 'abc');
    await user.keyboard('{Escape}');
    fireEvent.pointerDown(sheet);
    await user.click(sheet);
    expect(screen.getByRole('dialog')).toBe(sheet);
    expect(entry).toHaveValue('abc');
  });
});

describe('the clock', () => {
  it('shows the time and date of the room zone, and turns the date over at its midnight', async () => {
    vi.useFakeTimers();
    // 23:59:58 in Istanbul on Tuesday, 20:59:58 UTC.
    vi.setSystemTime(new Date('2026-12-15T20:59:58Z'));
    const { view } = setup({ me: room((m) => (m.room.timezone = 'Europe/Istanbul')) });
    const clock = () => view.container.querySelector('.clock')?.textContent?.replace(/\s/g, ' ');
    const date = () => view.container.querySelector('.date')?.textContent;
    expect(clock()).toBe('11:59 PM');
    expect(date()).toBe('Tuesday, December 15');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(date()).toBe('Tuesday, December 15');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(clock()).toBe('12:00 AM');
    expect(date()).toBe('Wednesday, December 16');
  });

  it('in German shows the 24-hour time and the German date', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-12-15T20:59:58Z'));
    const { view } = setup({
      t: TEXTS.de,
      me: room((m) => Object.assign(m.room, { timezone: 'Asia/Tokyo', locale: 'de' })),
    });
    expect(view.container.querySelector('.clock')).toHaveTextContent('5:59');
    expect(view.container.querySelector('.date')).toHaveTextContent('Mittwoch, 16. Dezember');
  });
});
