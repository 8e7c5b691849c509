import { describe, expect, it } from 'vitest';
import type { Timers } from '../../lib/timers.ts';
import { MAX_PAYLOAD_BYTES } from '../subtitles/message.ts';
import {
  HELLO_EVERY_MS,
  VoiceHellos,
  announcement,
  encodeVoice,
  hello,
  parseVoiceMessage,
  type VoiceMessage,
} from './message.ts';

const bytes = (text: string) => new TextEncoder().encode(text);
const json = (value: unknown) => bytes(JSON.stringify(value));
const HOST = { identity: 'host', name: 'Host' };

describe('voice message', () => {
  it.each([
    ['a hello', hello(true), '{"s":-1,"l":null,"o":1}'],
    ['an announcement', announcement(1231, 'en', false), '{"s":1231,"l":"en","o":0}'],
  ])('%s goes out as UTF-8 JSON with s, l, o in order', (_n, message, text) => {
    expect(new TextDecoder().decode(encodeVoice(message))).toBe(text);
  });

  it.each([
    [
      'an announcement',
      { s: 1231, l: 'en', o: 1 },
      { host: 'host', onlyTranslation: true, spoken: 'en', piece: { seq: 1231, spoken: 'en' } },
    ],
    ['a hello', { s: -1, l: null, o: 0 }, { host: 'host', onlyTranslation: false }],
    ['a piece without language', { s: 5 }, { host: 'host', piece: { seq: 5, spoken: null } }],
    ['o other than 1', { s: -1, o: 2 }, { host: 'host', onlyTranslation: false }],
    ['odd members', { s: '5', l: 3, o: true }, { host: 'host' }],
    ['a piece number that is not whole', { s: 1.5, l: 'en' }, { host: 'host', spoken: 'en' }],
  ])('reads %s', (_n, payload, note) => {
    expect(parseVoiceMessage(json(payload), HOST)).toEqual(note);
  });

  it.each([
    ['no sender', encodeVoice(hello(true)), undefined],
    ['a sender without identity', encodeVoice(hello(true)), { identity: '' }],
    ['bad JSON', bytes('{"s":'), HOST],
    ['JSON that is not an object', json([1, 'en', 1]), HOST],
    ['a huge payload', json({ s: 1, l: 'x'.repeat(MAX_PAYLOAD_BYTES) }), HOST],
  ])('ignores %s', (_n, payload, sender) => {
    expect(parseVoiceMessage(payload, sender)).toBeNull();
  });
});

function manualTimers() {
  const repeating: { ms: number; run: () => void; stopped: boolean }[] = [];
  const timers: Timers = {
    every(ms, run) {
      const t = { ms, run, stopped: false };
      repeating.push(t);
      return () => void (t.stopped = true);
    },
    after: () => () => {},
  };
  return {
    timers,
    tick: () => repeating.filter((t) => !t.stopped).forEach((t) => t.run()),
    running: () => repeating.filter((t) => !t.stopped).map((t) => t.ms),
  };
}

describe('VoiceHellos', () => {
  function setup() {
    const sent: VoiceMessage[] = [];
    const t = manualTimers();
    const hellos = new VoiceHellos((m) => sent.push(m), t.timers);
    return { sent, t, hellos, os: () => sent.map((m) => m.o) };
  }

  it('says hello at once, every 15 s, and again at once on a change of the choice', () => {
    const s = setup();
    s.hellos.set(true);
    expect(s.sent).toEqual([hello(true)]);
    s.t.tick();
    s.hellos.set(true);
    s.hellos.set(false);
    expect(s.os()).toEqual([1, 1, 0]);
    expect(s.t.running()).toEqual([HELLO_EVERY_MS]);
    s.t.tick();
    expect(s.os()).toEqual([1, 1, 0, 0]);
  });

  it.each([
    ['AI Voice going off', (h: VoiceHellos) => h.set(null)],
    ['stop', (h: VoiceHellos) => h.stop()],
  ])('%s ends the hellos', (_n, end) => {
    const s = setup();
    s.hellos.set(false);
    end(s.hellos);
    s.t.tick();
    expect(s.t.running()).toEqual([]);
    expect(s.sent).toHaveLength(1);
  });

  it('a send that throws does not stop the next hello', () => {
    const t = manualTimers();
    let calls = 0;
    const hellos = new VoiceHellos(() => {
      calls++;
      throw new Error('not connected');
    }, t.timers);
    hellos.set(true);
    t.tick();
    expect(calls).toBe(2);
  });
});
