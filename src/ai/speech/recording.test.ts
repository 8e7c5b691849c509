import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeSource, details, fakeSockets, piece, type FakeSocket } from './fakes.ts';
import { realTimers } from './ports.ts';
import {
  SpeechClient,
  type ConnectionDetails,
  type KeyProvider,
  type SpeechError,
} from './recording.ts';
import type { RecognitionSettings } from './wire.ts';

const CONFIG =
  '{"model":"stt-rt-v3","audio_format":"auto","language_hints":["en"],' +
  '"enable_language_identification":true,"enable_endpoint_detection":true}';
const FINALIZE = '{"type":"finalize"}';
const KEEPALIVE = '{"type":"keepalive"}';

const token = (text: string, is_final = true) => ({ text, is_final, start_ms: 0, end_ms: 10 });
const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const flush = () => advance(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function setup(
  options: {
    settings?: Partial<RecognitionSettings>;
    keys?: KeyProvider;
    source?: FakeSource;
  } = {},
) {
  const sockets = fakeSockets();
  const source = options.source ?? new FakeSource();
  const log: string[] = [];
  const errors: SpeechError[] = [];
  let issued = 0;
  const keys = vi.fn<KeyProvider>(options.keys ?? (async () => details(++issued)));
  const client = new SpeechClient({ timers: realTimers, openSocket: sockets.openSocket });
  const recording = client.createRecording({
    keys,
    source,
    settings: { model: 'stt-rt-v3', languageHints: ['en'], ...options.settings },
    onResult: (result) => log.push(`result:${result.tokens.map((t) => t.text).join('')}`),
    onEndOfUtterance: () => log.push('end of utterance'),
    onConnected: () => log.push('connected'),
    onStateChange: (state) => log.push(state),
    onReconnecting: (attempt, wait) => log.push(`reconnecting ${attempt} after ${wait}`),
    onReconnected: () => log.push('reconnected'),
    onError: (error) => {
      errors.push(error);
      log.push(`error ${error.code}`);
    },
  });
  return { sockets, source, log, errors, keys, recording };
}

/** A recording whose first stream is open. */
async function live(options: Parameters<typeof setup>[0] = {}) {
  const t = setup(options);
  await flush();
  t.sockets.last.open();
  t.log.length = 0;
  return t;
}

const stopped = (recording: { stop(): Promise<void> }) => {
  const outcome = { settled: false, failed: null as unknown };
  recording.stop().then(
    () => (outcome.settled = true),
    (failure) => {
      outcome.settled = true;
      outcome.failed = failure;
    },
  );
  return outcome;
};

describe('opening the stream', () => {
  it('starts the source, then asks for a key, and carries the key only as the second subprotocol', async () => {
    let callsAtKey: string[] = [];
    const source = new FakeSource();
    const t = setup({
      source,
      keys: async () => {
        callsAtKey = [...source.calls];
        return details(1);
      },
    });
    expect(t.log).toEqual(['starting']);
    await flush();
    expect(callsAtKey).toEqual(['start']);
    const socket = t.sockets.last;
    expect(socket.url).toBe('wss://speech.example.test/transcribe-websocket');
    expect(socket.protocols).toEqual(['soniox-api-key', 'temp-key-1']);
    socket.open();
    t.source.emit(piece(1));
    t.recording.pause();
    await advance(5000);
    expect(socket.texts).toEqual([CONFIG, FINALIZE, KEEPALIVE]);
    for (const frame of socket.sent) {
      const text = typeof frame === 'string' ? frame : new TextDecoder().decode(frame);
      expect(text).not.toContain('temp-key');
    }
    expect(t.log).toEqual(['starting', 'connecting', 'recording', 'connected', 'paused']);
  });

  it('sends the configuration first, then the held pieces oldest first, then live audio', async () => {
    const t = setup();
    t.source.emit(piece(0));
    await flush();
    t.source.emit(piece(1));
    t.source.emit(new Uint8Array(0));
    t.source.emit(piece(2));
    const socket = t.sockets.last;
    expect(socket.sent).toEqual([]);
    socket.open();
    t.source.emit(piece(3));
    expect(socket.sent[0]).toBe(CONFIG);
    expect(socket.audio).toEqual([0, 1, 2, 3]);
    expect(socket.sent).toHaveLength(5);
  });

  it('holds at most 1000 pieces before the stream is open, dropping the oldest', async () => {
    const t = setup();
    await flush();
    for (let n = 0; n < 1005; n += 1) t.source.emit(piece(n));
    t.sockets.last.open();
    const audio = t.sockets.last.audio;
    expect(audio).toHaveLength(1000);
    expect(audio[0]).toBe(5);
    expect(audio.at(-1)).toBe(1004);
  });

  it('gives a socket 20 s to open, then reconnects after 1 s with a fresh key', async () => {
    const t = setup();
    await flush();
    const first = t.sockets.last;
    await advance(19_999);
    expect(first.closed).toBe(false);
    await advance(1);
    expect(first.closed).toBe(true);
    expect(t.log.slice(-2)).toEqual(['reconnecting', 'reconnecting 1 after 1000']);
    await advance(999);
    expect(t.sockets.made).toHaveLength(1);
    await advance(1);
    expect(t.keys).toHaveBeenCalledTimes(2);
    expect(t.sockets.last.protocols).toEqual(['soniox-api-key', 'temp-key-2']);
    first.open();
    t.sockets.last.open();
    expect(t.log.slice(-3)).toEqual(['recording', 'connected', 'reconnected']);
  });
});

describe('passing trouble', () => {
  it.each([
    {
      trouble: 'error 408',
      make: (s: FakeSocket) => s.say({ error_code: 408, error_message: 'Timeout' }),
    },
    {
      trouble: 'error 500',
      make: (s: FakeSocket) => s.say({ error_code: 500, error_message: 'Oops' }),
    },
    {
      trouble: 'error 503',
      make: (s: FakeSocket) => s.say({ error_code: 503, error_message: 'Busy' }),
    },
    { trouble: 'a socket error', make: (s: FakeSocket) => s.fail() },
    { trouble: 'an unexpected close', make: (s: FakeSocket) => s.drop() },
  ])(
    '$trouble restarts the source before the wait and reconnects with a fresh key',
    async ({ make }) => {
      const t = await live();
      const first = t.sockets.last;
      make(first);
      expect(first.closed).toBe(true);
      expect(t.source.calls).toEqual(['start', 'restart']);
      expect(t.log).toEqual(['reconnecting', 'reconnecting 1 after 1000']);
      t.source.emit(piece(7));
      await advance(1000);
      const second = t.sockets.last;
      expect(second).not.toBe(first);
      expect(second.protocols).toEqual(['soniox-api-key', 'temp-key-2']);
      second.open();
      expect(second.sent[0]).toBe(CONFIG);
      expect(second.audio).toEqual([7]);
      expect(t.log.slice(2)).toEqual(['recording', 'connected', 'reconnected']);
      expect(t.errors).toEqual([]);
    },
  );

  /** Fails the newest socket before it opens and checks the wait before the next one. */
  async function failThenWait(t: ReturnType<typeof setup>, waitMs: number) {
    const count = t.sockets.made.length;
    t.sockets.last.drop();
    await advance(waitMs - 1);
    expect(t.sockets.made).toHaveLength(count);
    await advance(1);
    expect(t.sockets.made).toHaveLength(count + 1);
    expect(t.sockets.last.protocols[1]).toBe(`temp-key-${count + 1}`);
  }

  it('waits 1, 2, 4, 8 and 16 s, and the sixth failure in a row ends the recording', async () => {
    const t = setup();
    await flush();
    for (const wait of [1000, 2000, 4000, 8000, 16000]) await failThenWait(t, wait);
    t.sockets.last.drop();
    expect(t.recording.state).toBe('error');
    expect(t.errors).toHaveLength(1);
    expect(t.errors[0]!.message).toBe('The speech service closed the connection.');
    expect(t.source.calls.at(-1)).toBe('stop');
    await advance(120_000);
    expect(t.sockets.made).toHaveLength(6);
    expect(t.keys).toHaveBeenCalledTimes(6);
  });

  it.each([408, 500, 503])(
    'error %i on a stream that opened reconnects after 1 s with a fresh key each time',
    async (code) => {
      const t = await live();
      const refuse = () => t.sockets.last.say({ error_code: code, error_message: 'Try later' });
      for (const i of [1, 2, 3, 4, 5, 6]) {
        refuse();
        expect(t.log.at(-1)).toBe('reconnecting 1 after 1000');
        await advance(999);
        expect(t.sockets.made).toHaveLength(i);
        await advance(1);
        expect(t.sockets.last.protocols[1]).toBe(`temp-key-${i + 1}`);
        t.sockets.last.open();
      }
      expect(t.recording.state).toBe('recording');
      expect(t.errors).toEqual([]);
    },
  );

  it('counts from 0 again once a reconnection opened its stream', async () => {
    const t = setup();
    await flush();
    for (const wait of [1000, 2000, 4000]) await failThenWait(t, wait);
    t.sockets.last.open();
    for (const wait of [1000, 2000, 4000, 8000, 16000]) await failThenWait(t, wait);
    t.sockets.last.drop();
    expect(t.recording.state).toBe('error');
  });

  it('never puts the key into an error, even when the platform quotes it', async () => {
    const errors: SpeechError[] = [];
    const client = new SpeechClient({
      timers: realTimers,
      openSocket: (_url, protocols) => {
        throw new SyntaxError(`The subprotocol '${protocols[1]}' is invalid.`);
      },
    });
    client.createRecording({
      keys: async () => details(9),
      source: new FakeSource(),
      settings: { model: 'm', languageHints: [], maxReconnectAttempts: 0 },
      onError: (error) => errors.push(error),
    });
    await flush();
    expect(errors).toHaveLength(1);
    expect(errors[0]!.message).not.toContain('temp-key');
  });
});

describe('final failures', () => {
  it.each([400, 401, 402, 429, 404])('error %i ends the recording at once', async (code) => {
    const t = await live();
    t.sockets.last.say({ error_code: code, error_message: 'Refused' });
    expect(t.log).toEqual(['error', `error ${code}`]);
    expect(t.errors[0]!.message).toBe('Refused');
    expect(t.sockets.last.closed).toBe(true);
    expect(t.source.calls).toEqual(['start', 'stop']);
    await advance(60_000);
    expect(t.sockets.made).toHaveLength(1);
  });

  it('a refused key ends the recording, first or at a reconnection', async () => {
    let calls = 0;
    const t = await live({
      keys: async () => {
        calls += 1;
        if (calls === 2) throw new Error("AI Notes couldn't start (403)");
        return details(calls);
      },
    });
    t.sockets.last.drop();
    await advance(1000);
    expect(t.recording.state).toBe('error');
    expect(t.errors.map((e) => e.message)).toEqual(["AI Notes couldn't start (403)"]);

    const refused = setup({ keys: () => Promise.reject(new Error('No AI for this meeting.')) });
    await flush();
    expect(refused.sockets.made).toEqual([]);
    expect(refused.errors[0]!.message).toBe('No AI for this meeting.');
  });

  it('a source that cannot record ends the recording before any key is asked', () => {
    const sockets = fakeSockets();
    const keys = vi.fn<KeyProvider>(async () => details(1));
    const errors: string[] = [];
    const recording = new SpeechClient({
      timers: realTimers,
      openSocket: sockets.openSocket,
    }).createRecording({
      keys,
      settings: { model: 'm', languageHints: [] },
      source: {
        start: () => {
          throw new Error("This browser can't record audio for AI Notes.");
        },
        stop() {},
        pause() {},
        resume() {},
        restart() {},
      },
      onError: (error) => errors.push(error.message),
    });
    expect(recording.state).toBe('error');
    expect(errors).toEqual(["This browser can't record audio for AI Notes."]);
    expect(keys).not.toHaveBeenCalled();
  });
});

describe('pause and resume', () => {
  it('sends one finalize, then a keepalive every 5 s and no audio, until resumed', async () => {
    const t = await live();
    const socket = t.sockets.last;
    t.source.emit(piece(1));
    t.recording.pause();
    t.recording.pause();
    t.source.emit(piece(2));
    await advance(15_000);
    expect(socket.sent.slice(1).map((f) => (typeof f === 'string' ? f : 'audio'))).toEqual([
      'audio',
      FINALIZE,
      KEEPALIVE,
      KEEPALIVE,
      KEEPALIVE,
    ]);
    expect(socket.audio).toEqual([1]);
    t.recording.resume();
    t.source.emit(piece(3));
    await advance(20_000);
    expect(socket.texts).toEqual([CONFIG, FINALIZE, KEEPALIVE, KEEPALIVE, KEEPALIVE]);
    // The piece made while paused belongs to the same container and goes first.
    expect(socket.audio).toEqual([1, 2, 3]);
    expect(t.source.calls).toEqual(['start', 'pause', 'resume']);
    expect(t.log).toEqual(['paused', 'recording']);
  });

  it('a pause before the stream opened takes effect as it opens', async () => {
    const t = setup();
    t.source.emit(piece(1));
    t.recording.pause();
    await flush();
    t.sockets.last.open();
    await advance(5000);
    expect(t.sockets.last.sent.map((f) => (typeof f === 'string' ? f : 'audio'))).toEqual([
      CONFIG,
      'audio',
      FINALIZE,
      KEEPALIVE,
    ]);
    expect(t.log.slice(-2)).toEqual(['paused', 'connected']);
  });

  it('a reconnection while paused restarts the source after it and comes back paused', async () => {
    const t = await live();
    t.recording.pause();
    t.sockets.last.drop();
    expect(t.source.calls).toEqual(['start', 'pause']);
    await advance(1000);
    const second = t.sockets.last;
    second.open();
    expect(t.source.calls).toEqual(['start', 'pause', 'restart', 'pause']);
    await advance(5000);
    expect(second.texts).toEqual([CONFIG, FINALIZE, KEEPALIVE]);
    expect(second.audio).toEqual([]);
    expect(t.log).toEqual([
      'paused',
      'reconnecting',
      'reconnecting 1 after 1000',
      'paused',
      'connected',
      'reconnected',
    ]);
  });
});

describe('results', () => {
  it('reports results without the markers, and the end of an utterance after its result', async () => {
    const t = await live();
    const socket = t.sockets.last;
    socket.say({ tokens: [token('Good'), token(' morn', false)], finished: false });
    socket.say({ tokens: [token(' morning'), token('<end>')], finished: false });
    socket.say({ tokens: [token('<fin>')], finished: false });
    socket.say({ tokens: [token(' Hi', false)], total_audio_proc_ms: 100 });
    expect(t.log).toEqual([
      'result:Good morn',
      'result: morning',
      'end of utterance',
      'result:',
      'result: Hi',
    ]);
  });
});

describe('stopping', () => {
  it('stops the source, sends the empty frame and completes only on finished', async () => {
    const t = await live();
    const socket = t.sockets.last;
    const outcome = stopped(t.recording);
    t.source.emit(piece(9));
    expect(t.source.calls).toEqual(['start', 'stop']);
    expect(socket.sent.at(-1)).toBe('');
    expect(socket.audio).toEqual([]);
    socket.say({ tokens: [token('Bye')], finished: false });
    await flush();
    expect(outcome.settled).toBe(false);
    expect(t.recording.state).toBe('stopping');
    socket.say({ tokens: [token('.')], finished: true });
    await flush();
    expect(outcome).toEqual({ settled: true, failed: null });
    expect(socket.closed).toBe(true);
    expect(t.log).toEqual(['stopping', 'result:Bye', 'result:.', 'stopped']);
  });

  it('a stop while paused ends the keepalives', async () => {
    const t = await live();
    t.recording.pause();
    void t.recording.stop();
    await advance(20_000);
    expect(t.sockets.last.texts).toEqual([CONFIG, FINALIZE, '']);
  });

  it('a stop before the key arrived opens nothing', async () => {
    let give!: (value: ConnectionDetails) => void;
    const t = setup({ keys: () => new Promise((ok) => (give = ok)) });
    const outcome = stopped(t.recording);
    give(details(1));
    await advance(60_000);
    expect(outcome.settled).toBe(true);
    expect(t.sockets.made).toEqual([]);
    expect(t.log).toEqual(['starting', 'stopped']);
  });

  it('a stream lost while stopping fails the stop and does not reconnect', async () => {
    const t = await live();
    const outcome = stopped(t.recording);
    t.sockets.last.drop();
    await advance(60_000);
    expect(outcome.failed).toBeInstanceOf(Error);
    expect(t.recording.state).toBe('error');
    expect(t.sockets.made).toHaveLength(1);
  });

  it('cancel ends a stop that is still waiting', async () => {
    const t = await live();
    const outcome = stopped(t.recording);
    t.recording.cancel();
    await flush();
    expect(outcome).toEqual({ settled: true, failed: null });
    expect(t.recording.state).toBe('canceled');
    expect(t.sockets.last.closed).toBe(true);
  });
});
