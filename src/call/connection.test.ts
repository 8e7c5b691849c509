import { DisconnectReason, RoomEvent, Track } from 'livekit-client';
import { describe, expect, it } from 'vitest';
import type { Timers } from '../lib/timers.ts';
import { CAMERA_CHECK_MS, CallController, REDRAW_EVENTS, type Call } from './connection.ts';
import { fakeRooms, type FakeRoom, type FakeTrack } from './fakes.ts';

const VIDEO = { url: 'ws://127.0.0.1:7880', token: 'tok-1' };

/** Lets every pending promise reaction run. */
const settle = () => new Promise((r) => setTimeout(r, 0));

function setup() {
  const rooms = fakeRooms();
  const ctl = new CallController(rooms.create);
  const seen: Call[] = [];
  ctl.subscribe(() => seen.push(ctl.snapshot()));
  const room = () => rooms.made[rooms.made.length - 1] as FakeRoom;
  return { ctl, rooms, room, seen, call: () => ctl.snapshot() };
}

/** Opens a call and lets it connect and publish. */
async function connected(prepare?: (room: FakeRoom) => void) {
  const s = setup();
  s.ctl.open(VIDEO);
  prepare?.(s.room());
  s.room().connecting.resolve();
  await settle();
  return s;
}

describe('opening', () => {
  it('creates the room with adaptive stream, dynacast and 720p30 capture', () => {
    const s = setup();
    s.ctl.open(VIDEO);
    expect(s.room().options).toEqual({
      adaptiveStream: true,
      dynacast: true,
      videoCaptureDefaults: { resolution: { width: 1280, height: 720, frameRate: 30 } },
    });
    expect(s.room().connects).toEqual([VIDEO]);
    expect(s.call()).toMatchObject({ state: 'connecting', micOn: true, camOn: true, error: null });
    expect(s.call().room).toBe(s.room().asRoom());
  });

  it.each([
    ['no access at all', null],
    ['an empty url', { url: '', token: 't' }],
    ['an empty token', { url: 'ws://x', token: '' }],
  ])('with %s connects nothing and stays connecting', (_name, video) => {
    const s = setup();
    s.ctl.open(video);
    expect(s.rooms.made).toHaveLength(0);
    expect(s.call()).toMatchObject({ state: 'connecting', room: null, participants: [] });
  });

  it('publishes camera and microphone with one device request, then raises the version', async () => {
    const s = await connected();
    expect(s.room().localParticipant.requests).toEqual(['both']);
    expect(s.call()).toMatchObject({ state: 'connected', version: 1, micOn: true, camOn: true });
    expect(s.call().participants.map((p) => p.identity)).toEqual(['me']);
  });

  it('a new token closes the old room and connects a new one; the version never falls', async () => {
    const s = await connected();
    const first = s.room();
    first.emit(RoomEvent.ActiveSpeakersChanged, []);
    expect(s.call().version).toBe(2);
    s.ctl.open({ ...VIDEO, token: 'tok-2' });
    expect(first.disconnects).toBe(1);
    expect(s.rooms.made).toHaveLength(2);
    expect(s.call()).toMatchObject({ state: 'connecting', version: 2 });
    s.room().connecting.resolve();
    await settle();
    expect(s.call()).toMatchObject({ state: 'connected', version: 3 });
    // The old room's late events change nothing.
    first.emit(RoomEvent.ParticipantConnected, {});
    first.emit(RoomEvent.Disconnected, DisconnectReason.ROOM_DELETED);
    expect(s.call()).toMatchObject({ state: 'connected', version: 3 });
  });
});

describe('state', () => {
  type Step =
    | ['connect']
    | ['refuse', string]
    | ['event', RoomEvent]
    | ['disconnected', DisconnectReason | undefined];

  const cases: [string, Step[], Call['state'], string | null][] = [
    ['joined', [['connect']], 'connected', null],
    ['media resume', [['connect'], ['event', RoomEvent.Reconnecting]], 'reconnecting', null],
    [
      'signal-only resume',
      [['connect'], ['event', RoomEvent.SignalReconnecting]],
      'reconnecting',
      null,
    ],
    [
      'resumed',
      [['connect'], ['event', RoomEvent.SignalReconnecting], ['event', RoomEvent.Reconnected]],
      'connected',
      null,
    ],
    [
      'left here',
      [['connect'], ['disconnected', DisconnectReason.CLIENT_INITIATED]],
      'ended',
      null,
    ],
    ['host ended', [['connect'], ['disconnected', DisconnectReason.ROOM_DELETED]], 'ended', null],
    [
      'removed by the server',
      [['connect'], ['disconnected', DisconnectReason.PARTICIPANT_REMOVED]],
      'ended',
      null,
    ],
    [
      'server shut down',
      [['connect'], ['disconnected', DisconnectReason.SERVER_SHUTDOWN]],
      'failed',
      null,
    ],
    [
      'gave up reconnecting',
      [['connect'], ['event', RoomEvent.Reconnecting], ['disconnected', undefined]],
      'failed',
      null,
    ],
    [
      'refused at connect',
      [['refuse', 'could not establish signal connection']],
      'failed',
      'could not establish signal connection',
    ],
    [
      'ended is final',
      [
        ['connect'],
        ['disconnected', DisconnectReason.ROOM_DELETED],
        ['event', RoomEvent.Reconnected],
      ],
      'ended',
      null,
    ],
    [
      'failed is final',
      [
        ['connect'],
        ['disconnected', DisconnectReason.DUPLICATE_IDENTITY],
        ['event', RoomEvent.Reconnecting],
        ['disconnected', DisconnectReason.ROOM_DELETED],
      ],
      'failed',
      null,
    ],
  ];

  it.each(cases)('%s', async (_name, steps, state, error) => {
    const s = setup();
    s.ctl.open(VIDEO);
    const room = s.room();
    for (const step of steps) {
      if (step[0] === 'connect') room.connecting.resolve();
      else if (step[0] === 'refuse') room.refuse(step[1]);
      else if (step[0] === 'event') room.emit(step[1]);
      else room.emit(RoomEvent.Disconnected, step[1]);
      await settle();
    }
    expect(s.call().state).toBe(state);
    expect(s.call().error).toBe(error);
  });
});

describe('version', () => {
  it.each(REDRAW_EVENTS.map((e) => [e]))('%s raises it by one', async (event) => {
    const s = await connected();
    const before = s.call().version;
    s.room().emit(event);
    expect(s.call().version).toBe(before + 1);
  });

  it.each([
    [RoomEvent.RoomMetadataChanged],
    [RoomEvent.DataReceived],
    [RoomEvent.ConnectionQualityChanged],
    [RoomEvent.Reconnected],
  ])('%s leaves it alone', async (event) => {
    const s = await connected();
    s.room().emit(event);
    expect(s.call().version).toBe(1);
  });

  it('never falls across events, reconnects and failures', async () => {
    const s = await connected();
    const room = s.room();
    room.join('ana', 'Ana');
    room.emit(RoomEvent.Reconnecting);
    room.emit(RoomEvent.ActiveSpeakersChanged);
    room.emit(RoomEvent.Reconnected);
    room.emit(RoomEvent.Disconnected, DisconnectReason.ROOM_DELETED);
    const versions = s.seen.map((c) => c.version);
    expect(versions).toEqual([...versions].sort((a, b) => a - b));
    expect(s.call().version).toBe(3);
  });
});

describe('participants and the screen share', () => {
  it('lists the own participant first, then the others in the order learned', async () => {
    const s = await connected();
    s.room().join('zed');
    s.room().join('ana');
    s.room().join('bo');
    s.room().leave('ana');
    expect(s.call().participants.map((p) => p.identity)).toEqual(['me', 'zed', 'bo']);
  });

  type Share = { who: string; muted?: boolean; track?: boolean };
  const cases: [string, Share[], string | null][] = [
    ['nobody shares', [], null],
    ['a live share', [{ who: 'ana' }], 'ana:TR_ana'],
    ['a share published muted', [{ who: 'ana', muted: true }], null],
    ['a share not yet subscribed', [{ who: 'ana', track: false }], null],
    ['two shares: the first in the list', [{ who: 'bo' }, { who: 'ana' }], 'ana:TR_ana'],
    ['the first is muted: the next', [{ who: 'ana', muted: true }, { who: 'bo' }], 'bo:TR_bo'],
    ['own share counts first', [{ who: 'bo' }, { who: 'me' }], 'me:TR_me'],
  ];

  it.each(cases)('%s', async (_name, shares, expected) => {
    const s = await connected();
    const room = s.room();
    const ana = room.join('ana');
    const bo = room.join('bo');
    const byId = { ana, bo, me: room.localParticipant };
    for (const share of shares) {
      byId[share.who as keyof typeof byId].publish(
        Track.Source.ScreenShare,
        `TR_${share.who}`,
        share,
      );
      room.emit(RoomEvent.TrackPublished);
    }
    const got = s.call().screenShare;
    expect(got ? `${got.participant.identity}:${got.track.sid}` : null).toBe(expected);
  });

  it('offers a share published muted once it is unmuted', async () => {
    const s = await connected();
    const ana = s.room().join('ana');
    const pub = ana.publish(Track.Source.ScreenShare, 'TR_s', { muted: true });
    s.room().emit(RoomEvent.TrackSubscribed);
    expect(s.call().screenShare).toBeNull();
    pub.isMuted = false;
    s.room().emit(RoomEvent.TrackUnmuted);
    expect(s.call().screenShare?.participant.identity).toBe('ana');
  });
});

describe('switches', () => {
  it.each([
    ['camera and microphone', { camera: true, microphone: true }, true, true],
    ['no camera', { camera: false, microphone: true }, false, false],
    ['no microphone', { camera: true, microphone: false }, false, false],
    ['permission refused', { camera: false, microphone: false }, false, false],
  ])('after publishing with %s they show what runs', async (_n, devices, micOn, camOn) => {
    const s = await connected((room) => (room.localParticipant.devices = devices));
    expect(s.call()).toMatchObject({ state: 'connected', micOn, camOn, version: 1 });
  });

  it('a screen without a camera can then turn the microphone on alone', async () => {
    const s = await connected((room) => (room.localParticipant.devices.camera = false));
    s.ctl.setMic(true);
    expect(s.call().micOn).toBe(true);
    await settle();
    expect(s.call()).toMatchObject({ micOn: true, camOn: false });
    expect(s.room().localParticipant.isMicrophoneEnabled).toBe(true);
  });

  it.each([
    ['camera', 'setCam', 'camOn', 'camera'],
    ['microphone', 'setMic', 'micOn', 'microphone'],
  ] as const)('the %s switch flips back when the device fails', async (_n, set, field, device) => {
    const s = await connected((room) => (room.localParticipant.devices[device] = false));
    s.ctl[set](true);
    expect(s.call()[field]).toBe(true);
    await settle();
    expect(s.call()[field]).toBe(false);
  });

  it('turning off and on mutes and unmutes the published track', async () => {
    const s = await connected();
    s.ctl.setCam(false);
    await settle();
    expect(s.call().camOn).toBe(false);
    expect(s.room().localParticipant.isCameraEnabled).toBe(false);
    s.ctl.setCam(true);
    await settle();
    expect(s.call().camOn).toBe(true);
    expect(s.room().localParticipant.requests).toEqual(['both', 'cam:off', 'cam:on']);
  });

  it('without a room only the switch changes', () => {
    const s = setup();
    s.ctl.setMic(false);
    s.ctl.setCam(false);
    expect(s.call()).toMatchObject({ micOn: false, camOn: false });
  });

  it('a microphone switched off while connecting is never published', async () => {
    const s = setup();
    s.ctl.open(VIDEO);
    s.ctl.setMic(false);
    s.room().connecting.resolve();
    await settle();
    expect(s.room().localParticipant.requests).toEqual(['mic:off', 'cam:on']);
    expect(s.room().localParticipant.isMicrophoneEnabled).toBe(false);
    expect(s.call()).toMatchObject({ micOn: false, camOn: true });
  });
});

describe('after closing', () => {
  it('a connect that finishes later changes nothing and publishes nothing', async () => {
    const s = setup();
    s.ctl.open(VIDEO);
    const room = s.room();
    s.ctl.close();
    const seen = s.seen.length;
    room.connecting.resolve();
    await settle();
    expect(room.localParticipant.requests).toEqual([]);
    expect(s.seen).toHaveLength(seen);
    expect(room.disconnects).toBe(1);
  });

  it('a connect that fails later sets no error', async () => {
    const s = setup();
    s.ctl.open(VIDEO);
    const room = s.room();
    s.ctl.close();
    room.refuse('gone');
    await settle();
    expect(s.call()).toMatchObject({ state: 'connecting', error: null });
  });

  it('late events, publishing and device answers are harmless', async () => {
    const s = setup();
    s.ctl.open(VIDEO);
    const room = s.room();
    room.connecting.resolve();
    room.localParticipant.gate = { promise: new Promise(() => {}) } as never;
    await settle();
    s.ctl.close();
    const seen = s.seen.length;
    room.emit(RoomEvent.ParticipantConnected);
    room.emit(RoomEvent.Reconnecting);
    room.emit(RoomEvent.Disconnected, DisconnectReason.ROOM_DELETED);
    await settle();
    expect(s.seen).toHaveLength(seen);
    expect(s.call().room).toBeNull();
  });

  it('a device failure that arrives after closing does not flip the switch', async () => {
    const s = await connected((room) => (room.localParticipant.devices.camera = false));
    const local = s.room().localParticipant;
    let release!: () => void;
    local.gate = { promise: new Promise<void>((r) => (release = r)) } as never;
    s.ctl.setCam(true);
    s.ctl.close();
    release();
    await settle();
    expect(s.call().camOn).toBe(true);
  });
});

describe('a camera asked for again on a reconnection', () => {
  interface Setup {
    ctl: CallController;
    room: FakeRoom;
    track: FakeTrack;
  }

  /** One-off timers the test fires by hand. */
  function manualTimers() {
    const waiting: { ms: number; run: () => void; stopped: boolean }[] = [];
    const timers: Timers = {
      every: () => () => {},
      after(ms, run) {
        const t = { ms, run, stopped: false };
        waiting.push(t);
        return () => void (t.stopped = true);
      },
    };
    const fire = () => waiting.filter((t) => !t.stopped).forEach((t) => t.run());
    return { timers, waiting, fire };
  }

  async function reconnected(counts = true) {
    const rooms = fakeRooms();
    const t = manualTimers();
    const ctl = new CallController(rooms.create, t.timers);
    ctl.open(VIDEO);
    const room = rooms.made[0] as FakeRoom;
    room.connecting.resolve();
    await settle();
    const camera = room.localParticipant.getTrackPublication(Track.Source.Camera)!;
    const track = camera.track!;
    if (counts) track.countFrames();
    else track.mediaStreamTrack = {} as MediaStreamTrack;
    room.emit(RoomEvent.Reconnecting);
    room.emit(RoomEvent.Reconnected);
    return { ctl, room, camera, track, t };
  }

  it.each([
    { name: 'a camera that delivers no frame', act: () => {}, restarts: 1 },
    { name: 'a camera that delivers', act: (s: Setup) => s.track.deliver(30), restarts: 0 },
    {
      name: 'a camera switched off meanwhile',
      act: (s: Setup) => s.ctl.setCam(false),
      restarts: 0,
    },
    {
      name: 'a call reconnecting again',
      act: (s: Setup) => s.room.emit(RoomEvent.Reconnecting),
      restarts: 0,
    },
    { name: 'a call left', act: (s: Setup) => s.ctl.close(), restarts: 0 },
  ])('$name: restarted $restarts time(s) after the wait', async ({ act, restarts }) => {
    const s = await reconnected();
    expect(s.t.waiting.map((w) => w.ms)).toEqual([CAMERA_CHECK_MS]);
    act(s);
    await settle();
    s.t.fire();
    await settle();
    expect(s.track.restarts).toBe(restarts);
  });

  it('looks once per reconnection, and not at all where the engine counts no frames', async () => {
    const s = await reconnected();
    s.room.emit(RoomEvent.Reconnecting);
    s.room.emit(RoomEvent.Reconnected);
    s.t.fire();
    await settle();
    expect(s.track.restarts).toBe(1);
    expect((await reconnected(false)).t.waiting).toEqual([]);
  });
});
