// The interface's own speech client, over Node's WebSocket, against the local
// speech service: the peer it must satisfy.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  SpeechClient,
  type Recording,
  type RecordingOptions,
  type SpeechError,
} from '../../../src/ai/speech/recording.ts';
import type { RecognitionSettings, SpeechResult } from '../../../src/ai/speech/wire.ts';
import { realTimers, type Timers } from '../../../src/lib/timers.ts';
import { SpeechKeys } from '../core/speech-keys.ts';
import { EBML, WebmSource, tonePcm, webmOfPcm } from './fixtures.ts';
import { ScriptedRecogniser } from './scripted.ts';
import { startSpeechService, type SpeechService } from './service.ts';

const keys = new SpeechKeys();
let service: SpeechService;
let speech: Buffer;

beforeAll(async () => {
  service = await startSpeechService({
    keys,
    recogniser: new ScriptedRecogniser({ text: 'good morning everyone', wordMs: 200 }),
    trace: true,
  });
  // Sound and pauses for about 4 s: words come while the stream is still going.
  speech = await webmOfPcm(
    tonePcm([
      [true, 900],
      [false, 1100],
      [true, 900],
      [false, 1100],
    ]),
  );
});
afterAll(() => service.close());

/** Every wait of the client divided by `factor`, so 5 s keepalives and 1 s waits pass quickly. */
const faster = (factor: number): Timers => ({
  every: (ms, run) => realTimers.every(ms / factor, run),
  after: (ms, run) => realTimers.after(ms / factor, run),
});

async function until(test: () => boolean, what: string, ms = 10_000): Promise<void> {
  const deadline = Date.now() + ms;
  while (!test()) {
    if (Date.now() > deadline) throw new Error(`Timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

interface Run {
  recording: Recording;
  source: WebmSource;
  results: SpeechResult[];
  errors: SpeechError[];
  reconnected: number;
  keysGiven: number;
  /** Traces of this run's connections, from the service's side. */
  traces(): typeof service.trace;
}

function record(
  options: {
    source?: WebmSource;
    settings?: Partial<RecognitionSettings>;
    timers?: Timers;
    gate?: Promise<void>;
  } = {},
): Run {
  const first = service.trace.length;
  const run: Run = {
    recording: null as unknown as Recording,
    source: options.source ?? new WebmSource(speech),
    results: [],
    errors: [],
    reconnected: 0,
    keysGiven: 0,
    traces: () => service.trace.slice(first),
  };
  const recordingOptions: RecordingOptions = {
    keys: async () => {
      await options.gate;
      run.keysGiven += 1;
      const { key } = keys.mint({
        meetingCode: 'abc-defg-hij',
        participant: 'p1',
        features: { notes: true, captions: false, voice: false },
      });
      return { apiKey: key, wsUrl: service.wsUrl, apiDomain: service.apiUrl };
    },
    settings: { model: 'stt-rt-v3', languageHints: ['en'], ...options.settings },
    source: run.source,
    onResult: (result) => run.results.push(result),
    onError: (error) => run.errors.push(error),
    onReconnected: () => (run.reconnected += 1),
  };
  const client = new SpeechClient(options.timers ? { timers: options.timers } : {});
  run.recording = client.createRecording(recordingOptions);
  return run;
}

const words = (run: Run) => run.results.flatMap((r) => r.tokens.filter((t) => t.is_final));

describe('SpeechClient against the local speech service', () => {
  it.each([
    [
      'without a delay',
      {},
      '{"model":"stt-rt-v3","audio_format":"auto","language_hints":["en"],' +
        '"enable_language_identification":true,"enable_endpoint_detection":true}',
    ],
    [
      'with a delay',
      { maxEndpointDelayMs: 1000 },
      '{"model":"stt-rt-v3","audio_format":"auto","language_hints":["en"],' +
        '"enable_language_identification":true,"enable_endpoint_detection":true,' +
        '"max_endpoint_delay_ms":1000}',
    ],
  ])(
    'offers the key as the second subprotocol only, sends the configuration %s, and is heard',
    async (_name, settings, frame) => {
      const run = record({ settings });
      await until(() => words(run).length >= 2, 'final words');
      await run.recording.stop();
      const [trace] = run.traces();
      expect(trace).toMatchObject({ offered: ['soniox-api-key', '(key)'], queryNames: [] });
      expect(trace?.config).toBe(frame);
      expect(trace?.frames[0]).toBe('config');
      expect(words(run)[0]).toMatchObject({ text: 'good', language: 'en' });
      expect(run.errors).toEqual([]);
    },
  );

  // Pieces sized 8 to 14 bytes in turn, so that their order shows in their sizes.
  const sizes = (n: number) => 8 + (n % 7);
  it.each([
    ['a few pieces', 0, 10],
    ['more than 1000 pieces, the oldest dropped', 3, 1000],
  ])('sends %s held before the stream opened first, oldest first', async (_n, junk, count) => {
    let open!: () => void;
    const gate = new Promise<void>((resolve) => (open = resolve));
    const source = new WebmSource(speech, { manual: true, pieceBytes: sizes });
    const run = record({ source, gate });
    // Pieces that the stream can't begin with: only dropping them keeps it decodable.
    for (let i = 0; i < junk; i++) source.emit(new Uint8Array([0xff, 0xfe, i]));
    for (let i = 0; i < count; i++) source.next();
    open();
    await until(() => run.traces()[0]?.frames.length === count + 1, 'the held pieces');
    const [trace] = run.traces();
    expect(trace?.frames).toEqual(['config', ...Array<string>(count).fill('audio')]);
    expect(trace?.audioSizes).toEqual(Array.from({ length: count }, (_, i) => sizes(i)));
    expect(trace?.audioHead).toEqual(EBML);
    while (source.next());
    await until(() => words(run).length >= 1, 'words from the held audio');
    await run.recording.stop();
    expect(run.errors).toEqual([]);
  });

  const timers = faster(10);
  it.each([
    ['503 after the configuration', () => service.faults.failNext(503)],
    ['a dropped socket', () => service.faults.dropNext()],
    // The 20 s open limit is 2 s on these timers.
    ['a socket that opens too late', () => service.faults.delayOpen(3000)],
  ])(
    'reconnects with a fresh key after %s, the new stream beginning with a header',
    async (_n, fault) => {
      fault();
      const run = record({ timers });
      await until(() => run.reconnected === 1 && words(run).length >= 1, 'the reconnection');
      await run.recording.stop();
      const heard = run.traces().filter((t) => t.audioHead !== null);
      expect(heard.length).toBeGreaterThanOrEqual(1);
      for (const trace of heard) expect(trace.audioHead).toEqual(EBML);
      expect(run.keysGiven).toBe(2);
      expect(run.source.calls).toContain('restart');
      expect(run.errors).toEqual([]);
    },
  );

  it('restarts the recorder for a stream that failed in the middle: both begin with a header', async () => {
    const run = record({ timers });
    await until(() => words(run).length >= 1, 'words');
    service.faults.failActive(500);
    await until(() => run.reconnected === 1 && run.recording.state === 'recording', 'recording');
    await run.recording.stop();
    expect(run.traces().map((t) => t.audioHead)).toEqual([EBML, EBML]);
  });

  it.each([
    ['a 401 from the service', () => service.faults.failNext(401)],
    ['a key refused at the door', () => service.faults.refuseKeys()],
  ])('ends at once on %s', async (_n, fault) => {
    fault();
    const run = record({ timers });
    await until(() => run.recording.state === 'error', 'the error');
    expect(run.errors.map((e) => e.code)).toEqual([401]);
    expect(run.keysGiven).toBe(1);
  });

  it('while paused sends one finalize, then keepalives and no audio; resuming sends audio again', async () => {
    const source = new WebmSource(speech, { manual: true });
    const run = record({ source, timers: faster(50) });
    // The first half of the stream, then the pause; the rest once resumed.
    for (let sent = 0; sent < speech.length / 2 && source.next(); sent += 600);
    await until(() => words(run).length >= 1, 'words');
    run.recording.pause();
    const [trace] = run.traces();
    const at = trace!.frames.length;
    // Keepalives come every 100 ms on these timers.
    await until(() => trace!.frames.slice(at).length >= 4, 'keepalives');
    expect(trace!.frames.slice(at, at + 4)).toEqual([
      'finalize',
      'keepalive',
      'keepalive',
      'keepalive',
    ]);
    await until(() => trace!.sent.some((m) => m.includes('"<fin>"')), 'the answer to finalize');
    run.recording.resume();
    const resumed = trace!.frames.length;
    while (source.next());
    await until(() => trace!.frames.slice(resumed).includes('audio'), 'audio after resume');
    await new Promise((resolve) => setTimeout(resolve, 250));
    expect(trace!.frames.slice(resumed)).not.toContain('keepalive');
    await run.recording.stop();
  });

  it('stop completes only after the service sent its last results and finished', async () => {
    const run = record();
    await until(() => words(run).length >= 1, 'words');
    const before = run.results.length;
    const stopping = run.recording.stop();
    expect(run.recording.state).toBe('stopping');
    // What had come when stop completed, read at that very moment.
    const seen = await stopping.then(() => run.results.slice(before));
    expect(seen.at(-1)?.finished).toBe(true);
    expect(run.recording.state).toBe('stopped');
    expect(run.traces()[0]?.frames.at(-1)).toBe('end');
  });
});
