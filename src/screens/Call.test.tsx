// @vitest-environment jsdom
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { StrictMode } from 'react';
import type * as boardModule from '@corvane/board';
import type * as livekit from 'livekit-client';
import { DisconnectReason, RoomEvent, Track } from 'livekit-client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type { HostVoice, JoinResult, NotesState, RoomMe } from '@corvane/rooms';
import type { AiParts } from '../ai/coordinator/parts.ts';
import type { FakeRoom } from '../call/fakes.ts';
import { SERVICE_WAIT_MS } from '../call/patience.ts';
import { TEXTS } from '../lib/i18n.ts';
import { Call, minutesLeft } from './Call.tsx';

const hooks = vi.hoisted(() => ({
  rooms: [] as unknown[],
  order: [] as string[],
}));

vi.mock('livekit-client', async (importOriginal) => {
  const real = await importOriginal<typeof livekit>();
  const { FakeRoom: Fake } = await import('../call/fakes.ts');
  function Room(options: object) {
    const room = new Fake(options);
    const disconnect = room.disconnect.bind(room);
    room.disconnect = () => {
      hooks.order.push('disconnect');
      return disconnect();
    };
    hooks.rooms.push(room);
    return room;
  }
  return { ...real, Room };
});

// The board: a real document, but no board server; the canvas reports what it was given.
const boards = vi.hoisted(() => ({
  current: null as unknown,
  connections: [] as unknown[],
  canvas: [] as Record<string, unknown>[],
  /** Set to make the canvas throw while drawing, as hostile board data would. */
  fault: null as Error | null,
}));

vi.mock('@corvane/board', async (importOriginal) => {
  const real = await importOriginal<typeof boardModule>();
  return {
    ...real,
    useBoardDoc: (connection: unknown) => {
      boards.connections.push(connection);
      return boards.current;
    },
    BoardCanvas: (props: Record<string, unknown>) => {
      if (boards.fault) throw boards.fault;
      boards.canvas.push(props);
      return <div data-testid="canvas" data-page={String(props.page)} />;
    },
  };
});

vi.mock('../lib/api.ts', () => ({
  API_BASE: 'http://127.0.0.1:8787',
  api: {
    leave: vi.fn(async () => {
      hooks.order.push('leave');
      return { left: true };
    }),
    end: vi.fn(async () => {
      hooks.order.push('end');
      return { ended: true };
    }),
    lock: vi.fn(async (_s: string, _c: string, locked: boolean) => {
      hooks.order.push(`lock:${locked}`);
      return { locked };
    }),
    ticket: vi.fn(async () => ({ ticket: 'tk-2', locked: false })),
  },
}));

// The AI coordinator is real; what it makes and calls is not: the room service's AI routes answer
// with `ai.state`, and the keep-alive switch-off of a host's AI Notes waits for `ai.notesOff`.
const ai = vi.hoisted(() => ({
  state: null as unknown,
  voice: { on: false, available: true, reason: null, minutesLeft: 42 } as unknown,
  notesOff: null as Promise<void> | null,
  lines: [] as unknown[],
  /** Tells the coordinator that the reader's lines changed. */
  linesChanged: () => {},
}));

vi.mock('../ai/coordinator/parts.ts', async () => {
  const { NO_NOTES_STATE } = await import('@corvane/rooms');
  const current = () => (ai.state ?? NO_NOTES_STATE) as NotesState;
  const parts: AiParts = {
    api: {
      notesState: async () => current(),
      setNotes: async (_s, _c, on, o) => {
        hooks.order.push(`notes:${on}${o?.keepalive ? ' keepalive' : ''}`);
        if (o?.keepalive) await ai.notesOff;
        return current();
      },
      setCaptions: async () => current(),
      answerConsent: async () => current(),
      hostVoice: async () => ai.voice as HostVoice,
      setVoice: async () => ai.voice as HostVoice,
    },
    session: () => ({
      start: async () => {},
      pause: () => {},
      resume: () => {},
      stop: async () => {},
    }),
    reader: (o) => {
      ai.linesChanged = o.onChange;
      return { setLanguage: () => {}, ingest: () => {}, lines: () => ai.lines as never };
    },
    player: () => ({ setLanguage: () => {}, enqueue: () => {}, stop: () => {} }),
    speaker: () => ({ feed: () => {} }),
  };
  return { defaultParts: parts };
});

const { api } = await import('../lib/api.ts');
const t = TEXTS.en;

const ME: RoomMe = {
  device: { id: '00000000-0000-0000-0000-000000000000' },
  room: {
    id: '00000000-0000-0000-0000-000000000000',
    name: 'North',
    address: '',
    timezone: 'Europe/Istanbul',
    locale: 'en',
  },
  company: { name: 'Acme' },
  limits: { screens: 1, screensUsed: 1, minutesPerScreen: 100, minutesUsed: 0 },
  meetings: [],
  services: { video: true, board: true },
} as RoomMe;

function joinResult(role: 'host' | 'guest', endsIn = 30 * 60_000): JoinResult {
  return {
    code: 'abcdefghjkmn',
    title: 'Weekly sync',
    role,
    endsAt: new Date(Date.now() + endsIn).toISOString(),
    video: { url: 'ws://127.0.0.1:7880', token: 'lk-token' },
    participantToken: 'author.rest',
    board: {
      url: 'ws://127.0.0.1:8788',
      document: '00000000-0000-0000-0000-000000000000',
      ticket: 'tk-1',
      locked: false,
    },
    joinUrl: 'https://corvane.example/meet/abcdefghjkmn',
  };
}

function room(): FakeRoom {
  return hooks.rooms[hooks.rooms.length - 1] as FakeRoom;
}

async function flush() {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

async function open(
  role: 'host' | 'guest' = 'guest',
  extra: { personal?: { email: string; ai: boolean }; connect?: boolean } = {},
) {
  const onExit = vi.fn((note?: string) => {
    hooks.order.push(`exit:${note ?? ''}`);
  });
  const view = render(
    <Call
      secret="secret"
      me={ME}
      join={joinResult(role)}
      t={t}
      onExit={onExit}
      {...(extra.personal ? { personal: extra.personal } : {})}
    />,
  );
  if (extra.connect !== false) {
    room().connecting.resolve();
    await flush();
  }
  return { view, onExit };
}

function emit(event: RoomEvent, ...args: unknown[]) {
  act(() => {
    room().emit(event, ...args);
  });
}

beforeEach(() => {
  hooks.rooms.length = 0;
  hooks.order.length = 0;
  boards.current = null;
  boards.connections.length = 0;
  boards.canvas.length = 0;
  boards.fault = null;
  vi.mocked(api.leave).mockClear();
  vi.mocked(api.end).mockClear();
  ai.state = null;
  ai.notesOff = null;
  ai.lines = [];
});

afterEach(() => {
  vi.useRealTimers();
});

describe('header', () => {
  it('on a meeting-room screen shows the room, owner line, title, people and time left', async () => {
    await open();
    expect(screen.getByText('North')).toBeInTheDocument();
    expect(screen.getByText(t.belongsTo)).toBeInTheDocument();
    expect(screen.getByText('Acme')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Weekly sync' })).toBeInTheDocument();
    expect(screen.getByText('1 person')).toBeInTheDocument();
    expect(screen.getByText('ends in 30 min')).toBeInTheDocument();
    expect(screen.getByText('North (This room)')).toBeInTheDocument();
  });

  it('for a person shows who is signed in and labels the own tile "you"', async () => {
    await open('guest', { personal: { email: 'ana@example.com', ai: false } });
    expect(screen.getByText(t.signedInAs, { exact: false })).toHaveTextContent(
      'Signed in as ana@example.com',
    );
    expect(screen.queryByText(t.belongsTo)).toBeNull();
    expect(screen.getByText('North (you)')).toBeInTheDocument();
  });

  it('counts everyone in the people pill and names the tiles group with it', async () => {
    await open();
    act(() => {
      room().join('ana', 'Ana');
      room().join('guest-7');
    });
    expect(screen.getByRole('group', { name: '3 people' })).toBeInTheDocument();
    const tiles = within(screen.getByRole('group', { name: '3 people' }));
    expect(tiles.getAllByText(/North \(This room\)|Ana|guest-7/).map((n) => n.textContent)).toEqual(
      ['North (This room)', 'Ana', 'guest-7'],
    );
  });

  it.each([
    ['61 s before the end', 61_000, 2],
    ['exactly one minute before', 60_000, 1],
    ['one second before', 1_000, 1],
    ['at the end', 0, 0],
    ['after the end', -90_000, 0],
  ])('minutes left %s: %i', (_n, before, minutes) => {
    const now = Date.UTC(2026, 0, 1, 12, 0, 0);
    expect(minutesLeft(new Date(now + before).toISOString(), now)).toBe(minutes);
  });

  it.each([
    ['media', RoomEvent.Reconnecting],
    ['signal only', RoomEvent.SignalReconnecting],
  ])('shows the reconnecting pill while the %s link resumes', async (_n, event) => {
    await open();
    emit(event);
    expect(screen.getByRole('status')).toHaveTextContent(t.board_.connecting);
    emit(RoomEvent.Reconnected);
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('dock', () => {
  it.each([
    ['guest', [t.mic, t.cam, t.leave]],
    ['host', [t.mic, t.cam, t.leave, t.endAll]],
  ] as const)('a %s has %j', async (role, names) => {
    await open(role);
    const dock = screen.getByRole('toolbar', { name: 'Weekly sync' });
    expect(
      within(dock)
        .getAllByRole('button')
        .map((b) => b.getAttribute('aria-label') ?? b.textContent),
    ).toEqual(names);
  });

  it('the microphone button switches, shows its state and is pressed while off', async () => {
    await open();
    fireEvent.click(screen.getByRole('button', { name: t.mic }));
    const off = screen.getByRole('button', { name: t.micOff });
    expect(off).toHaveAttribute('aria-pressed', 'true');
    expect(off).toHaveClass('off');
    await flush();
    expect(room().localParticipant.isMicrophoneEnabled).toBe(false);
    fireEvent.click(off);
    expect(screen.getByRole('button', { name: t.mic })).toHaveAttribute('aria-pressed', 'false');
  });

  it('a screen without a camera shows both switches off', async () => {
    render(<Call secret="s" me={ME} join={joinResult('guest')} t={t} onExit={() => {}} />);
    room().localParticipant.devices.camera = false;
    room().connecting.resolve();
    await flush();
    expect(screen.getByRole('button', { name: t.micOff })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: t.camOff })).toBeInTheDocument();
  });
});

describe('leaving and ending', () => {
  it.each([
    ['answered', false],
    ['failed', true],
  ])('leave (service %s): leave, disconnect, then exit with no note', async (_n, fails) => {
    if (fails) vi.mocked(api.leave).mockRejectedValueOnce(new Error('offline'));
    const { onExit } = await open();
    fireEvent.click(screen.getByRole('button', { name: t.leave }));
    await flush();
    expect(hooks.order).toEqual(fails ? ['disconnect', 'exit:'] : ['leave', 'disconnect', 'exit:']);
    expect(onExit).toHaveBeenCalledTimes(1);
    expect(onExit.mock.calls[0]?.[0]).toBeUndefined();
    expect(api.leave).toHaveBeenCalledWith('secret', 'abcdefghjkmn');
  });

  it('the end button opens its confirmation; cancel sends nothing', async () => {
    await open('host');
    fireEvent.click(screen.getByRole('button', { name: t.endAll }));
    const dialog = screen.getByRole('dialog', { name: t.endConfirm });
    expect(within(dialog).getByText(t.endSure)).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: t.cancel }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await flush();
    expect(api.end).not.toHaveBeenCalled();
    expect(hooks.order).toEqual([]);
  });

  it.each([
    ['answered', false],
    ['failed', true],
  ])('confirming (service %s): end, disconnect, exit with callEnded', async (_n, fails) => {
    if (fails) vi.mocked(api.end).mockRejectedValueOnce(new Error('offline'));
    const { onExit } = await open('host');
    fireEvent.click(screen.getByRole('button', { name: t.endAll }));
    const dialog = screen.getByRole('dialog', { name: t.endConfirm });
    fireEvent.click(within(dialog).getByRole('button', { name: t.endAll }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await flush();
    expect(hooks.order).toEqual(
      fails ? ['disconnect', `exit:${t.callEnded}`] : ['end', 'disconnect', `exit:${t.callEnded}`],
    );
    expect(onExit).toHaveBeenCalledTimes(1);
    expect(api.end).toHaveBeenCalledWith('secret', 'abcdefghjkmn');
  });
});

describe('a room service that never answers', () => {
  it.each([
    ['leave', 'guest', t.leave, undefined],
    ['end', 'host', t.endAll, t.callEnded],
  ] as const)(
    '%s is given up after the wait, then the screen disconnects and exits',
    async (route, role, button, note) => {
      vi.mocked(api[route]).mockImplementationOnce(() => {
        hooks.order.push(`${route} (no answer)`);
        return new Promise(() => {});
      });
      const { onExit } = await open(role);
      vi.useFakeTimers();
      fireEvent.click(screen.getByRole('button', { name: button }));
      if (route === 'end') {
        const dialog = screen.getByRole('dialog', { name: t.endConfirm });
        fireEvent.click(within(dialog).getByRole('button', { name: t.endAll }));
      }
      await act(() => vi.advanceTimersByTimeAsync(SERVICE_WAIT_MS - 1));
      expect(hooks.order).toEqual([`${route} (no answer)`]);
      expect(screen.getByRole('button', { name: t.leave })).toBeDisabled();

      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(hooks.order).toEqual([`${route} (no answer)`, 'disconnect', `exit:${note ?? ''}`]);
      expect(onExit).toHaveBeenCalledTimes(1);
      expect(onExit.mock.calls[0]?.[0]).toBe(note);
    },
  );
});

describe('exits on the call state', () => {
  it.each([
    ['the host ended it elsewhere', DisconnectReason.ROOM_DELETED, t.callEnded],
    ['this screen was removed', DisconnectReason.PARTICIPANT_REMOVED, t.callEnded],
    ['the connection was lost for good', undefined, t.offline],
    ['the server shut down', DisconnectReason.SERVER_SHUTDOWN, t.offline],
  ])('%s', async (_n, reason, note) => {
    const { onExit } = await open();
    emit(RoomEvent.Reconnecting);
    emit(RoomEvent.Disconnected, reason);
    expect(onExit).toHaveBeenCalledTimes(1);
    expect(onExit).toHaveBeenCalledWith(note);
  });

  it("a refused connection exits with the client's message", async () => {
    const { onExit } = await open('guest', { connect: false });
    act(() => room().refuse('could not establish signal connection'));
    await flush();
    expect(onExit).toHaveBeenCalledWith('could not establish signal connection');
  });

  it('under StrictMode the discarded first room is closed and the kept one connects', async () => {
    const onExit = vi.fn();
    render(
      <StrictMode>
        <Call secret="s" me={ME} join={joinResult('guest')} t={t} onExit={onExit} />
      </StrictMode>,
    );
    expect(hooks.rooms).toHaveLength(2);
    const [first, kept] = hooks.rooms as FakeRoom[];
    expect(first!.disconnects).toBe(1);
    kept!.connecting.resolve();
    first!.connecting.resolve();
    await flush();
    expect(first!.localParticipant.requests).toEqual([]);
    expect(kept!.localParticipant.requests).toEqual(['both']);
    expect(onExit).not.toHaveBeenCalled();
    expect(screen.getByRole('group', { name: '1 person' })).toBeInTheDocument();
  });

  it('closing the screen while connecting changes nothing later', async () => {
    const { view, onExit } = await open('guest', { connect: false });
    const r = room();
    view.unmount();
    expect(r.disconnects).toBe(1);
    r.connecting.resolve();
    await flush();
    r.emit(RoomEvent.Disconnected, DisconnectReason.ROOM_DELETED);
    expect(onExit).not.toHaveBeenCalled();
    expect(r.localParticipant.requests).toEqual([]);
  });
});

describe('pop-ups', () => {
  async function openEnd() {
    const s = await open('host');
    fireEvent.click(screen.getByRole('button', { name: t.endAll }));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    return s;
  }

  it('Escape closes', async () => {
    await openEnd();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a press on the stage closes', async () => {
    await openEnd();
    fireEvent.pointerDown(screen.getByRole('region', { name: t.board }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a second tap on its button closes, a press inside keeps it open', async () => {
    await openEnd();
    fireEvent.pointerDown(screen.getByText(t.endSure));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    const button = screen.getByRole('button', { name: t.endAll, expanded: true });
    fireEvent.pointerDown(button);
    fireEvent.click(button);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a press on the microphone closes the pop-up and switches the microphone', async () => {
    await openEnd();
    const mic = screen.getByRole('button', { name: t.mic });
    fireEvent.pointerDown(mic);
    fireEvent.click(mic);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: t.micOff })).toBeInTheDocument();
  });
});

describe('stage', () => {
  function share(identity: string, sid: string) {
    act(() => {
      const p = room().remoteParticipants.get(identity) ?? room().join(identity);
      p.publish(Track.Source.ScreenShare, sid);
      room().emit(RoomEvent.TrackSubscribed);
    });
  }
  function unshare(identity: string) {
    act(() => {
      room().remoteParticipants.get(identity)!.pubs.delete(Track.Source.ScreenShare);
      room().emit(RoomEvent.TrackUnsubscribed);
    });
  }
  const stageName = () => screen.getByRole('region').getAttribute('aria-label');

  it('each new share takes the stage once; the board stays until the share changes', async () => {
    const { view } = await open();
    expect(stageName()).toBe(t.board);
    expect(screen.queryByRole('button', { name: t.showBoard })).toBeNull();

    share('ana', 'TR_1');
    expect(stageName()).toBe(t.screenShare);
    expect(view.container.querySelector('.call-stage video')).not.toBeNull();

    fireEvent.click(screen.getByRole('button', { name: t.showBoard }));
    expect(stageName()).toBe(t.board);
    expect(view.container.querySelector('.call-stage video')).toBeNull();
    emit(RoomEvent.ActiveSpeakersChanged);
    emit(RoomEvent.ParticipantConnected);
    expect(stageName()).toBe(t.board);

    fireEvent.click(screen.getByRole('button', { name: t.showShare }));
    expect(stageName()).toBe(t.screenShare);
    fireEvent.click(screen.getByRole('button', { name: t.showBoard }));

    share('ana', 'TR_2');
    expect(stageName()).toBe(t.screenShare);

    unshare('ana');
    expect(stageName()).toBe(t.board);
    expect(screen.queryByRole('button', { name: t.showShare })).toBeNull();
    expect(screen.queryByRole('button', { name: t.showBoard })).toBeNull();

    share('bo', 'TR_3');
    expect(stageName()).toBe(t.screenShare);
  });
});

describe('board on the stage', () => {
  function makeBoard(locked = false) {
    const doc = new Y.Doc();
    return { doc, undo: new Y.UndoManager(doc.getArray('strokes')), link: 'live', locked };
  }
  const lastCanvas = () => boards.canvas[boards.canvas.length - 1]!;
  function redraw() {
    emit(RoomEvent.ActiveSpeakersChanged);
  }

  it("shows nothing until the document exists, then the canvas with the call's settings", async () => {
    await open('host');
    expect(screen.queryByTestId('canvas')).toBeNull();
    boards.current = makeBoard();
    redraw();
    expect(screen.getByRole('region', { name: t.board })).toContainElement(
      screen.getByTestId('canvas'),
    );
    expect(lastCanvas()).toMatchObject({
      by: 'author',
      page: 0,
      canDraw: true,
      isHost: true,
      theme: 'dark',
      labels: t.board_,
      pictureBase: 'http://127.0.0.1:8787',
    });
  });

  it.each([
    ['host, locked', 'host', true, true],
    ['guest, locked', 'guest', true, false],
    ['guest, open', 'guest', false, true],
  ] as const)('%s: may draw %s', async (_n, role, locked, canDraw) => {
    await open(role);
    boards.current = makeBoard(locked);
    redraw();
    expect(lastCanvas().canDraw).toBe(canDraw);
    expect(typeof lastCanvas().onLockChange).toBe(role === 'host' ? 'function' : 'undefined');
  });

  it("the host's lock control sends the lock route and ignores its failure", async () => {
    await open('host');
    boards.current = makeBoard();
    redraw();
    vi.mocked(api.lock).mockRejectedValueOnce(new Error('offline'));
    const onLockChange = lastCanvas().onLockChange as (flag: boolean) => void;
    act(() => onLockChange(true));
    await flush();
    expect(api.lock).toHaveBeenCalledWith('secret', 'abcdefghjkmn', true);
  });

  it('follows the recorded page, keeps own turns until it changes, and keeps the page across a share', async () => {
    await open('guest');
    const board = makeBoard();
    board.doc.getMap('view').set('page', 2);
    boards.current = board;
    redraw();
    expect(screen.getByTestId('canvas')).toHaveAttribute('data-page', '2');
    act(() => (lastCanvas().onTurn as (p: number) => void)(5));
    expect(screen.getByTestId('canvas')).toHaveAttribute('data-page', '5');
    redraw();
    expect(screen.getByTestId('canvas')).toHaveAttribute('data-page', '5');
    act(() => board.doc.getMap('view').set('page', 3));
    expect(screen.getByTestId('canvas')).toHaveAttribute('data-page', '3');

    act(() => {
      room().join('ana').publish(Track.Source.ScreenShare, 'TR_s');
      room().emit(RoomEvent.TrackSubscribed);
    });
    expect(screen.queryByTestId('canvas')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: t.showBoard }));
    expect(screen.getByTestId('canvas')).toHaveAttribute('data-page', '3');
  });

  it('makes the connection record once per join result and refreshes tickets through the room service', async () => {
    await open('guest');
    for (let i = 0; i < 5; i += 1) redraw();
    const first = boards.connections[0] as {
      url: string;
      document: string;
      ticket: string;
      refreshTicket: () => Promise<string>;
    };
    expect(new Set(boards.connections).size).toBe(1);
    expect(first).toMatchObject({
      url: 'ws://127.0.0.1:8788',
      document: '00000000-0000-0000-0000-000000000000',
      ticket: 'tk-1',
    });
    await expect(first.refreshTicket()).resolves.toBe('tk-2');
    expect(api.ticket).toHaveBeenCalledWith('secret', 'abcdefghjkmn');
  });
});

describe('a fault on the stage', () => {
  beforeEach(() => {
    // React reports each caught fault on the console.
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.mocked(console.error).mockRestore();
  });

  function showBoard() {
    const doc = new Y.Doc();
    boards.current = { doc, undo: new Y.UndoManager(doc.getArray('strokes')), link: 'live' };
    emit(RoomEvent.ActiveSpeakersChanged);
  }
  const stage = () => screen.getByRole('region', { name: t.board });

  it('shows its message in the stage while the header, people and dock keep working', async () => {
    const { onExit } = await open('host');
    boards.fault = new Error('page 1e308 of the board');
    showBoard();
    expect(within(stage()).getByRole('alert')).toHaveTextContent(t.stageFault);
    expect(screen.queryByTestId('canvas')).toBeNull();

    expect(screen.getByRole('heading', { name: 'Weekly sync' })).toBeInTheDocument();
    act(() => {
      room().join('ana', 'Ana');
    });
    expect(screen.getByText('2 people')).toBeInTheDocument();
    expect(screen.getByRole('group', { name: '2 people' })).toHaveTextContent('Ana');
    fireEvent.click(screen.getByRole('button', { name: t.mic }));
    expect(screen.getByRole('button', { name: t.micOff })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: t.leave }));
    await flush();
    expect(hooks.order).toEqual(['leave', 'disconnect', 'exit:']);
    expect(onExit).toHaveBeenCalledTimes(1);
  });

  it('"try again" keeps the message while the fault lasts and brings the board back once it is gone', async () => {
    await open('guest');
    boards.fault = new Error('colour "constructor"');
    showBoard();
    fireEvent.click(within(stage()).getByRole('button', { name: t.errorRetry }));
    expect(within(stage()).getByRole('alert')).toHaveTextContent(t.stageFault);

    boards.fault = null;
    fireEvent.click(within(stage()).getByRole('button', { name: t.errorRetry }));
    expect(within(stage()).queryByRole('alert')).toBeNull();
    expect(within(stage()).getByTestId('canvas')).toBeInTheDocument();
  });

  it('a share that takes the stage gets a fresh try, and so does the board after it', async () => {
    await open('guest');
    boards.fault = new Error('bad stroke');
    showBoard();
    expect(within(stage()).getByRole('alert')).toBeInTheDocument();

    act(() => {
      room().join('ana').publish(Track.Source.ScreenShare, 'TR_1');
      room().emit(RoomEvent.TrackSubscribed);
    });
    const shared = screen.getByRole('region', { name: t.screenShare });
    expect(within(shared).queryByRole('alert')).toBeNull();
    expect(shared.querySelector('video')).not.toBeNull();

    boards.fault = null;
    fireEvent.click(screen.getByRole('button', { name: t.showBoard }));
    expect(within(stage()).getByTestId('canvas')).toBeInTheDocument();
  });
});

describe('AI on the wall', () => {
  const enabled = (more: Partial<NotesState> = {}): NotesState => ({
    on: false,
    consent: null,
    isHost: false,
    enabled: true,
    configured: true,
    ...more,
  });
  const captions = (consent: 'yes' | 'no' | null = 'yes') => ({ on: true, langs: [], consent });
  const free = { email: 'ana@example.com', ai: false };
  const paid = { email: 'ana@example.com', ai: true };

  function dockNames() {
    const dock = screen.getByRole('toolbar', { name: 'Weekly sync' });
    return within(dock)
      .getAllByRole('button')
      .map((b) => b.getAttribute('aria-label') ?? b.textContent);
  }

  it.each([
    ['guest, subtitles off', 'guest', enabled(), undefined, []],
    ['guest, subtitles on', 'guest', enabled({ captions: captions() }), undefined, [t.ai.cc]],
    ['free-plan guest, subtitles on', 'guest', enabled({ captions: captions() }), free, [t.ai.cc]],
    ['guest, AI Notes on', 'guest', enabled({ on: true }), undefined, []],
    ['host', 'host', enabled({ isHost: true }), undefined, [t.ai.cc, t.ai.notes, t.ai.voice]],
    ['paid host', 'host', enabled({ isHost: true }), paid, [t.ai.cc, t.ai.notes, t.ai.voice]],
    ['free-plan host', 'host', enabled({ isHost: true }), free, []],
    ['host, AI not enabled', 'host', { ...enabled({ isHost: true }), enabled: false }, paid, []],
  ] as const)('dock of a %s', async (_n, role, state, personal, aiNames) => {
    ai.state = state;
    await open(role, personal ? { personal } : {});
    const end = role === 'host' ? [t.endAll] : [];
    expect(dockNames()).toEqual([t.mic, t.cam, ...aiNames, t.leave, ...end]);
    expect(document.querySelectorAll('.dock .sep')).toHaveLength(aiNames.length ? 2 : 1);
  });

  it('the AI buttons own their pop-ups: one open at a time, switched by another button', async () => {
    ai.state = enabled({ isHost: true });
    await open('host');
    fireEvent.click(screen.getByRole('button', { name: t.ai.notes }));
    expect(screen.getByRole('dialog', { name: t.ai.notes })).toHaveTextContent(t.ai.notesNote);
    fireEvent.click(screen.getByRole('button', { name: t.ai.voice }));
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    const voice = screen.getByRole('dialog', { name: t.ai.voice });
    expect(voice).toHaveTextContent(t.ai.voiceLeft(42));
    fireEvent.click(within(voice).getByRole('switch', { name: t.ai.voiceOnly }));
    expect(within(voice).getByRole('switch', { name: t.ai.voiceOnly })).toHaveAttribute(
      'aria-checked',
      'false',
    );
    fireEvent.click(screen.getByRole('button', { name: t.ai.cc }));
    expect(screen.getByRole('dialog', { name: t.ai.cc })).toHaveTextContent(t.ai.ccNote);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('starting AI Notes closes the pop-up; the button and pill follow the answer', async () => {
    ai.state = enabled({ isHost: true });
    await open('host');
    fireEvent.click(screen.getByRole('button', { name: t.ai.notes }));
    ai.state = enabled({ isHost: true, on: true, consent: 'yes' });
    fireEvent.click(screen.getByRole('button', { name: t.ai.notesStart }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await flush();
    expect(hooks.order).toEqual(['notes:true']);
    const button = screen.getByRole('button', { name: t.ai.notes });
    expect(button).toHaveClass('on');
    expect(button.querySelector('.badge')).not.toBeNull();
    expect(screen.getByRole('status')).toHaveTextContent(t.ai.notesOn);
    expect(screen.getByRole('status')).toHaveAttribute('title', t.ai.privacy);
  });

  it('shows the subtitle lines on the stage while subtitles are on and this screen reads them', async () => {
    ai.state = enabled({ captions: captions() });
    ai.lines = [{ id: 'ana', name: 'Ana', text: 'Merhaba', speaking: false, at: 0 }];
    await open('guest');
    await flush();
    act(() => ai.linesChanged());
    const stage = screen.getByRole('region', { name: t.board });
    expect(within(stage).getByText('Merhaba')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: t.ai.cc }));
    fireEvent.click(screen.getByRole('radio', { name: t.ai.ccHide }));
    expect(within(stage).queryByText('Merhaba')).toBeNull();
    expect(screen.getByRole('button', { name: t.ai.cc })).not.toHaveClass('on');
  });

  it("mutes the host's own voice for a listener hearing the host translated", async () => {
    ai.state = enabled({ voice: { on: true } });
    await open('guest');
    let host!: ReturnType<FakeRoom['join']>;
    act(() => {
      host = room().join('host-1', 'Host');
      host.publish(Track.Source.Microphone, 'mic-host');
      room().join('bo').publish(Track.Source.Microphone, 'mic-bo');
    });
    await flush();
    const hello = new TextEncoder().encode(JSON.stringify({ o: 1 }));
    emit(RoomEvent.DataReceived, hello, host, undefined, 'voice');
    const player = (id: string) =>
      document.querySelector<HTMLAudioElement>(`.call-audio audio[data-identity="${id}"]`)!;
    expect(player('host-1').muted).toBe(true);
    expect(player('bo').muted).toBe(false);
    expect(screen.getByRole('alertdialog', { name: t.ai.hearTitle })).toBeInTheDocument();
  });

  it('the hearing-in row closes the pop-up and asks again, the chosen language marked', async () => {
    ai.state = enabled({ captions: captions(), voice: { on: true } });
    await open('guest');
    await flush();
    const ask = () => screen.queryByRole('alertdialog', { name: t.ai.hearTitle });
    fireEvent.click(within(ask()!).getByRole('radio', { name: 'Español' }));
    expect(ask()).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: t.ai.cc }));
    fireEvent.click(screen.getByRole('button', { name: /Hearing in Español/ }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(within(ask()!).getByRole('radio', { checked: true })).toHaveTextContent('Español');
  });

  describe('leaving and ending let the AI finish first', () => {
    it.each([
      ['leave', t.leave, ['notes:false keepalive', 'leave', 'disconnect', 'exit:']],
      ['end', t.endAll, ['notes:false keepalive', 'end', 'disconnect', `exit:${t.callEnded}`]],
    ] as const)('%s', async (_n, button, order) => {
      ai.state = enabled({ isHost: true, on: true, consent: 'yes' });
      let finished!: () => void;
      ai.notesOff = new Promise((resolve) => (finished = resolve));
      await open('host');
      await flush();
      fireEvent.click(screen.getByRole('button', { name: button }));
      if (button === t.endAll) {
        const dialog = screen.getByRole('dialog', { name: t.endConfirm });
        fireEvent.click(within(dialog).getByRole('button', { name: t.endAll }));
      }
      await flush();
      expect(hooks.order).toEqual(['notes:false keepalive']);
      finished();
      await flush();
      expect(hooks.order).toEqual(order);
    });

    it('a finish that never ends is given up after the wait', async () => {
      ai.state = enabled({ isHost: true, on: true, consent: 'yes' });
      ai.notesOff = new Promise(() => {});
      await open('host');
      await flush();
      vi.useFakeTimers();
      fireEvent.click(screen.getByRole('button', { name: t.leave }));
      await act(() => vi.advanceTimersByTimeAsync(SERVICE_WAIT_MS - 1));
      expect(hooks.order).toEqual(['notes:false keepalive']);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(hooks.order).toEqual(['notes:false keepalive', 'leave', 'disconnect', 'exit:']);
    });

    it('a call ended elsewhere goes home at once, setting the finish off without waiting', async () => {
      ai.state = enabled({ isHost: true, on: true, consent: 'yes' });
      ai.notesOff = new Promise(() => {});
      const { onExit } = await open('host');
      await flush();
      emit(RoomEvent.Disconnected, DisconnectReason.ROOM_DELETED);
      await flush();
      expect(hooks.order).toEqual(['notes:false keepalive', `exit:${t.callEnded}`]);
      expect(onExit).toHaveBeenCalledTimes(1);
    });
  });
});
