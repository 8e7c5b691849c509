import { describe, expect, it } from 'vitest';
import { FakeTrack, blob, brokenPiece, fakeRecorders } from './fakes.ts';
import { NO_RECORDER_MESSAGE, TrackSource } from './trackSource.ts';

// Blob reads finish outside the microtask queue; one turn of the loop lets them land.
const settle = () => new Promise<void>((done) => setImmediate(done));

function setup(options: Parameters<typeof fakeRecorders>[0] = {}) {
  const track = new FakeTrack();
  const recorders = fakeRecorders(options);
  const source = new TrackSource(track.asTrack, recorders.platform);
  const data: number[][] = [];
  const errors: unknown[] = [];
  const handlers = {
    onData: (bytes: Uint8Array) => data.push([...bytes]),
    onError: (failure: unknown) => errors.push(failure),
  };
  return { track, recorders, source, data, errors, handlers };
}

describe('starting', () => {
  it.each([
    { opus: true, mimeType: 'audio/webm;codecs=opus' },
    { opus: false, mimeType: undefined },
  ])('records a clone of the track as $mimeType every 120 ms', ({ opus, mimeType }) => {
    const t = setup({ opus });
    t.source.start(t.handlers);
    expect(t.track.clones).toHaveLength(1);
    const recorder = t.recorders.last;
    expect(recorder.track).toBe(t.track.clones[0]);
    expect(recorder.mimeType).toBe(mimeType);
    expect(recorder.sliceMs).toBe(120);
  });

  it('fails with the exact message and clones nothing when the platform has no recorder', () => {
    const t = setup({ available: false });
    expect(() => t.source.start(t.handlers)).toThrow(new Error(NO_RECORDER_MESSAGE));
    expect(t.track.clones).toEqual([]);
  });

  it('lets go of the clone when the recorder cannot be opened', () => {
    const t = setup();
    t.recorders.platform.open = () => {
      throw new Error('NotSupportedError');
    };
    expect(() => t.source.start(t.handlers)).toThrow('NotSupportedError');
    expect(t.track.clones[0]?.stopped).toBe(true);
  });

  it('a second start ends the first capture and clones anew', () => {
    const t = setup();
    t.source.start(t.handlers);
    t.source.start(t.handlers);
    expect(t.track.clones.map((c) => c.stopped)).toEqual([true, false]);
    expect(t.recorders.made[0]?.state).toBe('inactive');
  });
});

describe('pieces', () => {
  it('hands over the bytes of non-empty pieces in order and skips empty ones', async () => {
    const t = setup();
    t.source.start(t.handlers);
    t.recorders.last.deliver(blob(1, 2));
    t.recorders.last.deliver(blob());
    t.recorders.last.deliver(blob(3));
    await settle();
    expect(t.data).toEqual([[1, 2], [3]]);
    expect(t.errors).toEqual([]);
  });

  it('reports a piece that cannot be read, and a failing recorder, as errors', async () => {
    const t = setup();
    t.source.start(t.handlers);
    t.recorders.last.deliver(brokenPiece);
    await settle();
    t.recorders.last.fail(new Error('recorder died'));
    expect(t.errors.map((e) => (e as Error).message)).toEqual([
      'The piece could not be read.',
      'recorder died',
    ]);
  });
});

describe('restart', () => {
  it('drops the old recorder’s last piece and opens a new recorder on the same clone', async () => {
    const t = setup();
    t.source.start(t.handlers);
    const old = t.recorders.last;
    // Both still being read when the restart comes: they belong to the old container.
    old.deliver(blob(1));
    old.deliver(blob(2));
    t.source.restart();
    old.fail(new Error('late failure of the old recorder'));
    t.recorders.last.deliver(blob(9));
    await settle();
    expect(old.calls).toEqual(['stop']);
    expect(t.recorders.made).toHaveLength(2);
    expect(t.recorders.last.track).toBe(t.track.clones[0]);
    expect(t.track.clones).toHaveLength(1);
    expect(t.data).toEqual([[9]]);
    expect(t.errors).toEqual([]);
  });

  it('reports a recorder that cannot be reopened', () => {
    const t = setup();
    t.source.start(t.handlers);
    t.recorders.platform.open = () => {
      throw new Error('NotSupportedError');
    };
    t.source.restart();
    expect(t.errors.map((e) => (e as Error).message)).toEqual(['NotSupportedError']);
  });

  it('does nothing when not capturing', () => {
    const t = setup();
    t.source.restart();
    t.source.start(t.handlers);
    t.source.stop();
    t.source.restart();
    expect(t.recorders.made).toHaveLength(1);
  });
});

describe('stop, pause and resume', () => {
  it('stops the recorder and the clone, never the call’s own track, and drops the last piece', async () => {
    const t = setup();
    t.source.start(t.handlers);
    t.source.stop();
    await settle();
    expect(t.recorders.last.calls).toEqual(['stop']);
    expect(t.track.clones[0]?.stopped).toBe(true);
    expect(t.track.stopped).toBe(false);
    expect(t.data).toEqual([]);
  });

  it('pauses only a recording recorder and resumes only a paused one', () => {
    const t = setup();
    t.source.pause();
    t.source.start(t.handlers);
    t.source.resume();
    t.source.pause();
    t.source.pause();
    t.source.resume();
    t.source.resume();
    expect(t.recorders.last.calls).toEqual(['pause', 'resume']);
  });
});
