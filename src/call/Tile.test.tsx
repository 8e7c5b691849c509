// @vitest-environment jsdom
import { act, render, screen } from '@testing-library/react';
import { RemoteAudioTrack, Track } from 'livekit-client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeLocalParticipant, FakeParticipant, mediaLog, type FakeTrack } from './fakes.ts';
import { initialsOf, labelOf } from './labels.ts';
import { Audio, ScreenVideo, Tile } from './Tile.tsx';

beforeEach(() => {
  mediaLog.length = 0;
});

describe('initials', () => {
  it.each([
    ['north meeting room', 'NM'],
    ['lobby', 'L'],
    ['Meeting Room 3 (This room)', 'MR'],
    ['  leading and\ttabbed', 'LA'],
    ['élan vital', 'ÉV'],
    ['𝒜lpha beta', '𝒜B'],
    ['Atlas (This room)', 'AT'],
    ['"quoted" name', 'QN'],
    ['🎉 party', 'P'],
    ['— ·', '?'],
    ['   ', '?'],
    ['', '?'],
  ])('%j gives %s', (label, initials) => {
    expect(initialsOf(label)).toBe(initials);
  });
});

describe('labels', () => {
  const ana = new FakeParticipant('ana-id');
  ana.name = 'Ana';
  const nameless = new FakeParticipant('guest-7');
  const me = new FakeLocalParticipant('me');
  it.each([
    ['own tile on a meeting-room screen', me, 'This room', 'North (This room)'],
    ['own tile on a personal PC', me, 'you', 'North (you)'],
    ['someone with a name', ana, 'you', 'Ana'],
    ['someone without a name', nameless, 'you', 'guest-7'],
  ])('%s', (_n, p, suffix, label) => {
    expect(labelOf(p.asParticipant(), 'North', suffix)).toBe(label);
  });
});

function remote(identity = 'ana') {
  const p = new FakeParticipant(identity);
  p.publish(Track.Source.Camera, `cam-${identity}`);
  p.publish(Track.Source.Microphone, `mic-${identity}`);
  return p;
}

function camTrack(p: FakeParticipant): FakeTrack {
  return p.pubs.get(Track.Source.Camera)!.track!;
}

describe('Tile', () => {
  it('attaches the camera once however often the version rises, and keeps ring and name current', () => {
    const p = remote();
    const track = camTrack(p);
    const view = render(<Tile p={p.asParticipant()} label="Ana" version={1} />);
    for (let v = 2; v < 40; v += 1) {
      p.isSpeaking = v % 2 === 0;
      view.rerender(<Tile p={p.asParticipant()} label={`Ana ${v}`} version={v} />);
    }
    expect(track.attachCalls).toBe(1);
    expect(track.detachCalls).toBe(0);
    const video = view.container.querySelector('video')!;
    expect(track.attached).toEqual([video]);
    expect(view.container.querySelector('.tile')).not.toHaveClass('speaking');
    expect(screen.getByText('Ana 39')).toBeInTheDocument();
    p.isSpeaking = true;
    view.rerender(<Tile p={p.asParticipant()} label="Ana" version={40} />);
    expect(view.container.querySelector('.tile')).toHaveClass('speaking');
    // The same element still plays: nothing was swapped under the picture.
    expect(view.container.querySelector('video')).toBe(video);
  });

  it('muting the camera shows initials and releases the player; unmuting attaches a new one', () => {
    const p = remote();
    const track = camTrack(p);
    const view = render(<Tile p={p.asParticipant()} label="north meeting room" version={1} />);
    p.pubs.get(Track.Source.Camera)!.isMuted = true;
    view.rerender(<Tile p={p.asParticipant()} label="north meeting room" version={2} />);
    expect(view.container.querySelector('video')).toBeNull();
    expect(view.container.querySelector('.tile-avatar')).toHaveTextContent('NM');
    expect(view.container.querySelector('.tile-avatar')).toHaveAttribute('aria-hidden', 'true');
    expect(track.attached).toEqual([]);
    p.pubs.get(Track.Source.Camera)!.isMuted = false;
    view.rerender(<Tile p={p.asParticipant()} label="north meeting room" version={3} />);
    expect(mediaLog).toEqual(['attach cam-ana', 'detach cam-ana', 'attach cam-ana']);
    expect(track.attached).toEqual([view.container.querySelector('video')]);
  });

  it('detaches the old camera before attaching a new one, and on removal', () => {
    const p = remote();
    const view = render(<Tile p={p.asParticipant()} label="Ana" version={1} />);
    p.publish(Track.Source.Camera, 'cam-2');
    view.rerender(<Tile p={p.asParticipant()} label="Ana" version={2} />);
    view.unmount();
    expect(mediaLog).toEqual(['attach cam-ana', 'detach cam-ana', 'attach cam-2', 'detach cam-2']);
  });

  it.each([
    ['own tile', true, true],
    ['remote tile', false, false],
  ])('%s: mirrored %s, silent', (_n, local, mirrored) => {
    const p = local ? new FakeLocalParticipant('me') : new FakeParticipant('ana');
    p.publish(Track.Source.Camera, 'cam');
    const view = render(<Tile p={p.asParticipant()} label="x" version={0} />);
    const video = view.container.querySelector('video')!;
    expect(video.classList.contains('mirrored')).toBe(mirrored);
    expect(video.muted).toBe(true);
  });

  it.each([
    ['no microphone publication', undefined, true],
    ['a muted microphone', true, true],
    ['a live microphone', false, false],
  ])('with %s the muted mark shows: %s', (_n, muted, marked) => {
    const p = new FakeParticipant('ana');
    if (muted !== undefined) p.publish(Track.Source.Microphone, 'mic', { muted });
    render(<Tile p={p.asParticipant()} label="Ana" version={0} />);
    expect(screen.queryByRole('img', { name: 'muted' }) !== null).toBe(marked);
  });

  it('shows "?" for a label of white space only', () => {
    const p = new FakeParticipant('x');
    const view = render(<Tile p={p.asParticipant()} label="  " version={0} />);
    expect(view.container.querySelector('.tile-avatar')).toHaveTextContent(/^\?$/);
  });
});

describe('Audio', () => {
  function players(container: HTMLElement) {
    return [...container.querySelectorAll('audio')].map((a) => ({
      id: a.dataset.identity,
      muted: a.muted,
    }));
  }

  it('plays every other participant once by identity, and only their microphone', () => {
    const me = new FakeLocalParticipant('me');
    me.publish(Track.Source.Microphone, 'mic-me');
    const ana = remote('ana');
    ana.publish(Track.Source.ScreenShareAudio, 'share-sound');
    const bo = new FakeParticipant('bo');
    const list = [me, ana, bo].map((p) => p.asParticipant());
    const view = render(<Audio participants={list} version={1} mute={null} />);
    expect(players(view.container)).toEqual([
      { id: 'ana', muted: false },
      { id: 'bo', muted: false },
    ]);
    expect(mediaLog).toEqual(['attach mic-ana']);
    // Bo's microphone arrives later, and Ana leaves.
    bo.publish(Track.Source.Microphone, 'mic-bo');
    view.rerender(
      <Audio participants={[me, bo].map((p) => p.asParticipant())} version={2} mute={null} />,
    );
    expect(players(view.container)).toEqual([{ id: 'bo', muted: false }]);
    expect(mediaLog).toEqual(['attach mic-ana', 'detach mic-ana', 'attach mic-bo']);
  });

  it('silences the muted identity without re-attaching, and brings it back at once', () => {
    const host = remote('host');
    const bo = remote('bo');
    const list = [host, bo].map((p) => p.asParticipant());
    const view = render(<Audio participants={list} version={1} mute="host" />);
    expect(players(view.container)).toEqual([
      { id: 'host', muted: true },
      { id: 'bo', muted: false },
    ]);
    view.rerender(<Audio participants={list} version={2} mute={null} />);
    expect(players(view.container)).toEqual([
      { id: 'host', muted: false },
      { id: 'bo', muted: false },
    ]);
    expect(mediaLog).toEqual(['attach mic-host', 'attach mic-bo']);
  });
});

// The conference client's own attach, not a stand-in: it unmutes the element for any audio track.
// jsdom lacks MediaStream and playback, so those two are given the little the client uses of them.
describe('Audio with the real client', () => {
  class Stream {
    readonly tracks: MediaStreamTrack[] = [];
    getAudioTracks = () => this.tracks.filter((t) => t.kind === 'audio');
    getVideoTracks = () => this.tracks.filter((t) => t.kind === 'video');
    getTracks = () => [...this.tracks];
    addTrack = (t: MediaStreamTrack) => void this.tracks.push(t);
    removeTrack = (t: MediaStreamTrack) => void this.tracks.splice(this.tracks.indexOf(t), 1);
  }
  const mediaTrack = (id: string) =>
    Object.assign(new EventTarget(), {
      id,
      kind: 'audio',
      enabled: true,
      muted: false,
      readyState: 'live',
      getSettings: () => ({}),
      getConstraints: () => ({}),
      clone() {
        return this;
      },
      stop() {},
    }) as unknown as MediaStreamTrack;

  beforeEach(() => {
    vi.stubGlobal('MediaStream', Stream);
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  function hostWith(track: RemoteAudioTrack) {
    const p = new FakeParticipant('host');
    const pub = p.publish(Track.Source.Microphone, 'mic-host', { track: false });
    (pub as { track?: unknown }).track = track;
    return p;
  }
  // The receiver only feeds the client's statistics, which nothing here reads.
  const realTrack = (id: string) =>
    new RemoteAudioTrack(mediaTrack(id), `TR_${id}`, undefined as unknown as RTCRtpReceiver);
  const audioOf = (c: HTMLElement) =>
    c.querySelector<HTMLAudioElement>('audio[data-identity=host]')!;

  it.each([
    ['muted before the first attach', 'host', []],
    ['muted after it', null, ['host']],
  ] as const)('keeps the host silent %s and through a re-subscribe', async (_n, first, later) => {
    const one = realTrack('a1');
    const host = hostWith(one);
    const draw = (mute: string | null, version: number) => (
      <Audio participants={[host.asParticipant()]} version={version} mute={mute} />
    );
    const view = render(draw(first, 1));
    const el = audioOf(view.container);
    expect(one.attachedElements).toEqual([el]);
    for (const mute of later) view.rerender(draw(mute, 2));
    expect(el.muted).toBe(true);

    // A re-subscribe brings a new track object for the same person, attached to the same player.
    const two = realTrack('a2');
    (host.pubs.get(Track.Source.Microphone) as { track?: unknown }).track = two;
    view.rerender(draw('host', 3));
    await act(async () => {});
    expect(one.attachedElements).toEqual([]);
    expect(two.attachedElements).toEqual([el]);
    expect(el.muted).toBe(true);

    // Anything else that unmutes the element (the client's start-audio call does) is undone.
    await act(async () => {
      el.muted = false;
    });
    expect(el.muted).toBe(true);

    // Unmuted, the host is heard at once, without a new attach, and stays heard.
    view.rerender(draw(null, 4));
    expect(el.muted).toBe(false);
    expect(two.attachedElements).toEqual([el]);
    view.unmount();
    expect(two.attachedElements).toEqual([]);
  });
});

describe('ScreenVideo', () => {
  it('attaches a silent player once and detaches it when the share goes', () => {
    const p = new FakeParticipant('ana');
    const track = p.publish(Track.Source.ScreenShare, 'share').track!;
    const view = render(<ScreenVideo track={track} />);
    view.rerender(<ScreenVideo track={track} />);
    expect(view.container.querySelector('video')!.muted).toBe(true);
    view.unmount();
    expect(mediaLog).toEqual(['attach share', 'detach share']);
  });
});
