import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SpeechKeys, type SpeechGrant } from '../core/speech-keys.ts';
import { EBML, RawClient, tonePcm, webmOfPcm } from './fixtures.ts';
import { KEY_PROTOCOL } from './protocol.ts';
import { ScriptedRecogniser } from './scripted.ts';
import { startSpeechService, type SpeechService } from './service.ts';

const grant: SpeechGrant = {
  meetingCode: 'abc-defg-hij',
  participant: 'p1',
  features: { notes: true, captions: false, voice: false },
};
const CONFIG = {
  model: 'stt-rt-v3',
  audio_format: 'auto',
  language_hints: ['en'],
  enable_language_identification: true,
  enable_endpoint_detection: true,
};

let now = 1_000_000;
const keys = new SpeechKeys(() => now);
let service: SpeechService;
let speech: Buffer;

beforeAll(async () => {
  service = await startSpeechService({
    keys,
    recogniser: new ScriptedRecogniser({ text: 'one two three four five six', wordMs: 300 }),
    trace: true,
  });
  // Three words, a pause long enough to end the utterance, two more words.
  speech = await webmOfPcm(
    tonePcm([
      [false, 200],
      [true, 950],
      [false, 1200],
      [true, 650],
      [false, 300],
    ]),
  );
});
afterAll(() => service.close());

const mint = () => keys.mint(grant).key;
const open = (key = mint(), url = service.wsUrl) => RawClient.open(url, [KEY_PROTOCOL, key]);
const errorOf = async (client: RawClient) => {
  const message = await client.until((m) => 'error_code' in m);
  await client.closed;
  return message.error_code;
};

describe('keys', () => {
  it.each([
    ['no subprotocol', (url: string) => RawClient.open(url, [])],
    ['the first subprotocol alone', (url: string) => RawClient.open(url, [KEY_PROTOCOL])],
    ['the key first', (url: string) => RawClient.open(url, [mint(), KEY_PROTOCOL])],
    ['the key in the query', (url: string) => RawClient.open(`${url}?api_key=${mint()}`, [])],
    [
      'the key in the query besides the subprotocol',
      (url: string) => RawClient.open(`${url}?key=${mint()}`, [KEY_PROTOCOL, mint()]),
    ],
    ['an unknown key', (url: string) => RawClient.open(url, [KEY_PROTOCOL, 'k'.repeat(43)])],
  ])('refuses %s with 401 and closes', async (_name, connect) => {
    expect(await errorOf(await connect(service.wsUrl))).toBe(401);
  });

  it('opens a key once: a replay is refused, and so is a key past its minute', async () => {
    const key = mint();
    const first = await open(key);
    first.ws.send(JSON.stringify(CONFIG));
    const replay = await open(key);
    expect(await errorOf(replay)).toBe(401);
    expect(replay.messages[0]?.error_message).toMatch(/already used/);
    expect(first.messages).toEqual([]);
    first.ws.close();

    const late = mint();
    now += 60_000;
    expect(await errorOf(await open(late))).toBe(401);
  });

  it('refuses a key sent in the configuration frame with 401', async () => {
    const client = await open();
    client.ws.send(JSON.stringify({ ...CONFIG, api_key: mint() }));
    expect(await errorOf(client)).toBe(401);
  });

  it('never echoes the key: only the first subprotocol is chosen', async () => {
    const client = await open();
    expect(client.ws.protocol).toBe(KEY_PROTOCOL);
    client.ws.close();
  });
});

describe('the configuration frame', () => {
  const without = (name: keyof typeof CONFIG) => {
    const copy: Record<string, unknown> = { ...CONFIG };
    delete copy[name];
    return JSON.stringify(copy);
  };
  it.each([
    ['no model', without('model'), /Missing .*model/],
    ['no audio_format', without('audio_format'), /Missing .*audio_format/],
    ['no language_hints', without('language_hints'), /Missing .*language_hints/],
    ['no identification flag', without('enable_language_identification'), /Missing/],
    ['no endpoint flag', without('enable_endpoint_detection'), /Missing/],
    ['an unknown member', JSON.stringify({ ...CONFIG, translation: {} }), /Unknown .*translation/],
    ['a model number', JSON.stringify({ ...CONFIG, model: 3 }), /model must be a string/],
    ['hints as text', JSON.stringify({ ...CONFIG, language_hints: 'en' }), /list of strings/],
    ['a flag as text', JSON.stringify({ ...CONFIG, enable_endpoint_detection: 'yes' }), /true/],
    ['a fractional delay', JSON.stringify({ ...CONFIG, max_endpoint_delay_ms: 700.5 }), /whole/],
    ['a delay out of range', JSON.stringify({ ...CONFIG, max_endpoint_delay_ms: 100 }), /between/],
    ['another format', JSON.stringify({ ...CONFIG, audio_format: 'pcm_s16le' }), /"auto"/],
    ['a bad hint', JSON.stringify({ ...CONFIG, language_hints: ['EN-us'] }), /two or three/],
    ['text that is not JSON', '{"model"', /not JSON/],
    ['a list', '[]', /JSON object/],
  ])('answers %s with 400', async (_name, frame, said) => {
    const client = await open();
    client.ws.send(frame);
    expect(await errorOf(client)).toBe(400);
    expect(client.messages[0]?.error_message).toMatch(said);
  });

  it('answers audio before the configuration with 400', async () => {
    const client = await open();
    client.ws.send(speech.subarray(0, 100));
    expect(await errorOf(client)).toBe(400);
  });

  it('answers an unknown control frame with 400', async () => {
    const client = await open();
    client.ws.send(JSON.stringify(CONFIG));
    client.ws.send('{"type":"rewind"}');
    expect(await errorOf(client)).toBe(400);
  });
});

describe('a stream', () => {
  it('hears words paced by the audio, ends the utterance after a pause, and ends with finished', async () => {
    const client = await open();
    client.ws.send(JSON.stringify({ ...CONFIG, max_endpoint_delay_ms: 1000 }));
    for (let at = 0; at < speech.length; at += 700) client.ws.send(speech.subarray(at, at + 700));
    await client.until((m) => client.tokenTexts().includes('<end>') && m !== undefined);
    client.ws.send('');
    expect(await client.until((m) => m.finished === true)).toMatchObject({ tokens: [] });
    expect(await client.closed).toBe(1000);
    expect(client.tokenTexts(true)).toEqual(['one', ' two', ' three', '<end>', ' four', ' five']);
    expect(client.messages.every((m) => !('error_code' in m))).toBe(true);
    expect(service.trace.at(-1)?.audioHead).toEqual(EBML);
  });

  it('answers a finalize with <fin> once the audio sent before it was heard and settled', async () => {
    const client = await open();
    client.ws.send(JSON.stringify(CONFIG));
    // The first three words' sound and some of the pause, then at once a keepalive and the finalize.
    client.ws.send(speech.subarray(0, Math.floor(speech.length / 2)));
    client.ws.send('{"type":"keepalive"}');
    client.ws.send('{"type":"finalize"}');
    await client.until(() => client.tokenTexts().includes('<fin>'));
    expect(client.tokenTexts(true)).toEqual(['one', ' two', ' three', '<fin>']);
    client.ws.close();
  });

  it('answers audio it cannot decode with 400', async () => {
    const client = await open();
    client.ws.send(JSON.stringify(CONFIG));
    client.ws.send(Buffer.alloc(5000, 7));
    client.ws.send('');
    expect(await errorOf(client)).toBe(400);
    expect(client.messages[0]?.error_message).toMatch(/decoded/);
  });
});

describe('fault controls', () => {
  it.each([408, 500, 503, 400, 401])('answers the next stream with %i', async (code) => {
    service.faults.failNext(code);
    const client = await open();
    client.ws.send(JSON.stringify(CONFIG));
    expect(await errorOf(client)).toBe(code);
  });

  it('refuses a good key when told to', async () => {
    service.faults.refuseKeys();
    expect(await errorOf(await open())).toBe(401);
  });

  it('drops a stream without a close frame', async () => {
    service.faults.dropNext();
    const client = await open();
    client.ws.send(JSON.stringify(CONFIG));
    expect(await client.closed).toBe(1006);
  });

  it('fails and drops the streams open now', async () => {
    const [a, b] = [await open(), await open()];
    for (const c of [a, b]) c.ws.send(JSON.stringify(CONFIG));
    await new Promise((resolve) => setTimeout(resolve, 100));
    service.faults.failActive(503);
    expect([await errorOf(a), await errorOf(b)]).toEqual([503, 503]);
    const c = await open();
    c.ws.send(JSON.stringify(CONFIG));
    await new Promise((resolve) => setTimeout(resolve, 100));
    service.faults.dropActive();
    expect(await c.closed).toBe(1006);
  });

  it('delays the open', async () => {
    service.faults.delayOpen(400);
    const started = Date.now();
    const client = await open();
    expect(Date.now() - started).toBeGreaterThanOrEqual(390);
    client.ws.close();
  });

  it('refuses nonsense for a fault', () => {
    expect(() => service.faults.failNext(200)).toThrow(/400 to 599/);
    expect(() => service.faults.delayOpen(-1)).toThrow(/0 ms or more/);
  });
});

describe('limits', () => {
  let tight: SpeechService;
  beforeAll(async () => {
    tight = await startSpeechService({
      keys,
      recogniser: new ScriptedRecogniser({ text: 'one' }),
      limits: { configMs: 200, idleMs: 300 },
      maxStreams: 1,
    });
  });
  afterAll(() => tight.close());
  const openTight = () => open(mint(), tight.wsUrl);

  it('answers a stream with no configuration, or silent too long, with 408', async () => {
    expect(await errorOf(await openTight())).toBe(408);
    const client = await openTight();
    client.ws.send(JSON.stringify(CONFIG));
    client.ws.send('{"type":"keepalive"}');
    expect(await errorOf(client)).toBe(408);
    expect(client.messages[0]?.error_message).toMatch(/keepalive/);
  });

  it('answers a stream beyond the limit with 503, without spending its key', async () => {
    const first = await openTight();
    const key = mint();
    expect(await errorOf(await open(key, tight.wsUrl))).toBe(503);
    first.ws.close();
    await first.closed;
    await new Promise((resolve) => setTimeout(resolve, 50));
    const second = await open(key, tight.wsUrl);
    second.ws.send(JSON.stringify(CONFIG));
    second.ws.send('');
    expect(await second.until((m) => m.finished === true)).toMatchObject({ finished: true });
  });

  it('closes a stream whose frame is over 1 MiB', async () => {
    const client = await openTight();
    client.ws.send(JSON.stringify(CONFIG));
    client.ws.send(Buffer.alloc(1024 * 1024 + 1));
    expect(await client.closed).toBe(1009);
  });
});
