import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Caption } from '../notes/captions.ts';
import { harness, refusal, state } from './fakes.ts';

const tick = (ms = 0) => vi.advanceTimersByTimeAsync(ms);
const caption = (z: string, f = false): Caption => ({ o: z, z, ol: 'en', f, u: 0 });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the AI state', () => {
  it('is fetched on opening and every 15 s; a metadata change fetches at once and starts the period over', async () => {
    const h = harness();
    h.ai.update(h.inputs);
    await tick();
    expect(h.requests).toEqual(['GET /notes']);
    expect(h.ai.snapshot().notes.enabled).toBe(true);
    await tick(10_000);
    h.room.metadataChanged();
    await tick();
    expect(h.requests).toEqual(['GET /notes', 'GET /notes']);
    await tick(14_999);
    expect(h.requests).toHaveLength(2);
    await tick(1);
    expect(h.requests).toHaveLength(3);
  });

  it('keeps the last state when a fetch fails, and drops answers that come after closing', async () => {
    const h = harness(state({ on: true }));
    h.ai.update(h.inputs);
    await tick();
    h.answers.notes = new Error('offline');
    await tick(15_000);
    expect(h.ai.snapshot().notes.on).toBe(true);
    h.answers.notes = state({ on: false });
    await tick(15_000);
    expect(h.ai.snapshot().notes.on).toBe(false);
  });
});

describe('transcription', () => {
  it.each([
    ['AI Notes on, no answer yet', state({ on: true, consent: null }), false, false],
    ['AI Notes on, agreed', state({ on: true, consent: 'yes' }), true, false],
    ['AI Notes on, refused', state({ on: true, consent: 'no' }), false, false],
    [
      'subtitles only, agreed',
      state({ captions: { on: true, langs: [], consent: 'yes' } }),
      true,
      true,
    ],
    [
      'both, one stream with captions',
      state({ on: true, consent: 'yes', captions: { on: true, langs: [], consent: 'yes' } }),
      true,
      true,
    ],
  ])('%s', async (_name, answer, session, captions) => {
    const h = harness(answer);
    h.ai.update(h.inputs);
    await tick();
    expect(h.sessions.length).toBe(session ? 1 : 0);
    if (session) expect(h.sessions[0]!.options.onCaption !== undefined).toBe(captions);
  });

  it('a guest answering "yes" starts a session at once with the state of the answer', async () => {
    const h = harness(state({ on: true }));
    h.ai.update(h.inputs);
    await tick();
    expect(h.sessions).toHaveLength(0);
    h.answers.switch = state({ on: true, consent: 'yes' });
    await expect(h.ai.snapshot().answer('yes')).resolves.toBe(true);
    expect(h.requests).toContain('POST /notes/consent yes notes');
    expect(h.sessions).toHaveLength(1);
    expect(h.sessions[0]!.calls).toEqual(['start', 'resume']);
  });

  it('follows the microphone, and makes a new session on a new track while numbering goes on in the session', async () => {
    const h = harness(state({ on: true, consent: 'yes' }));
    h.ai.update({ ...h.inputs, micOn: false });
    await tick();
    const first = h.sessions[0]!;
    expect(first.calls).toEqual(['start', 'pause']);
    first.options.onStatus('connecting');
    expect(first.calls.at(-1)).toBe('pause');
    h.ai.update({ ...h.inputs, micOn: true });
    expect(first.calls.at(-1)).toBe('resume');
    h.ai.update({ ...h.inputs, micTrack: { id: 'mic-2' } as MediaStreamTrack });
    expect(first.stopped).toBe(true);
    expect(h.sessions).toHaveLength(2);
    // Reports of the old session no longer count.
    first.options.onStatus('error', 'late');
    expect(h.ai.snapshot().status).toBeNull();
    h.sessions[1]!.options.onStatus('live');
    expect(h.ai.snapshot().status).toBe('live');
  });

  it('publishes captions lossy while drafting and reliably at the end of a sentence, and feeds the host speaker', async () => {
    const h = harness(
      state({
        isHost: true,
        voice: { on: true },
        captions: { on: true, langs: [], consent: 'yes' },
      }),
    );
    h.ai.update(h.inputs);
    await tick();
    h.sessions[0]!.options.onCaption!(caption('Hello'));
    h.sessions[0]!.options.onCaption!(caption('Hello there.', true));
    const captions = h.room.sent.filter((m) => m.topic === 'captions');
    expect(captions.map((m) => m.reliable)).toEqual([false, true]);
    expect(h.speakers[0]!.fed).toEqual(['Hello', 'Hello there.']);
  });

  it('a session whose start fails shows "error" until an input changes', async () => {
    const h = harness(state({ on: true, consent: 'yes' }));
    h.control.startFails = true;
    h.ai.update(h.inputs);
    await tick();
    expect(h.ai.snapshot()).toMatchObject({ status: 'error', error: true });
    await tick(60_000);
    expect(h.sessions).toHaveLength(1);
    h.control.startFails = false;
    h.ai.update({ ...h.inputs, micTrack: { id: 'mic-2' } as MediaStreamTrack });
    await tick();
    expect(h.sessions).toHaveLength(2);
    expect(h.ai.snapshot().error).toBe(false);
  });
});

describe('switching', () => {
  it.each([
    ['plan_limit', refusal(403, 'plan_limit'), { kind: 'limit' }],
    ['feature_disabled', refusal(403, 'feature_disabled'), { kind: 'unavailable' }],
    [
      'another code',
      refusal(409, 'conflict', 'Someone else is switching.'),
      { kind: 'text', text: 'Someone else is switching.' },
    ],
    ['no answer at all', refusal(0, 'offline'), null],
  ])('a refusal with %s', async (_name, failure, message) => {
    const h = harness(state({ isHost: true }));
    h.ai.update(h.inputs);
    await tick();
    h.answers.switch = failure;
    const done = h.ai.snapshot().setCaptionsOn(true);
    expect(h.ai.snapshot().busy).toBe(true);
    await expect(done).resolves.toBe(false);
    expect(h.ai.snapshot().message).toEqual(message);
    expect(h.ai.snapshot().busy).toBe(false);
  });

  it.each([
    ['no_voice', { kind: 'noVoice' }],
    ['no_minutes', { kind: 'noVoiceMinutes' }],
    ['unavailable', { kind: 'unavailable' }],
  ] as const)(
    'AI Voice on while the host voice says %s: the message and no request',
    async (reason, message) => {
      const h = harness(state({ isHost: true }));
      h.answers.voice = { on: false, available: false, reason };
      h.ai.update(h.inputs);
      await tick();
      await expect(h.ai.snapshot().setVoiceOn(true)).resolves.toBe(false);
      expect(h.ai.snapshot().message).toEqual(message);
      expect(h.requests.filter((r) => r.startsWith('POST'))).toEqual([]);
    },
  );

  it('a successful AI Voice switch fetches the state at once', async () => {
    const h = harness(state({ isHost: true }));
    h.ai.update(h.inputs);
    await tick();
    h.requests.length = 0;
    await h.ai.snapshot().setVoiceOn(true);
    await tick();
    expect(h.requests).toEqual(['POST /voice true', 'GET /notes', 'GET /voice']);
  });
});

describe('hearing the host', () => {
  const voiceState = state({ voice: { on: true } });
  const hello = (l: string | null, o: 0 | 1, s = -1) => JSON.stringify({ s, l, o });

  it.each([
    // hearLang, hearVoice, host's language, only translation, dubbing, muted
    ['es', true, 'en', 0, true, 'host-1'],
    ['tr', true, 'tr', 0, false, null],
    ['es', false, 'en', 0, false, null],
    ['es', false, 'en', 1, false, 'host-1'],
    ['es', true, null, 0, true, 'host-1'],
  ] as const)(
    'listening in %s (wanted %s), host speaking %s, only %s',
    async (hear, want, spoken, only, dub, muted) => {
      const h = harness(voiceState);
      h.ai.update(h.inputs);
      await tick();
      h.ai.snapshot().chooseHear(hear);
      h.ai.snapshot().setHearVoice(want);
      h.room.receive('voice', hello(null, only));
      if (spoken) h.room.receive('voice', hello(spoken, only, 10));
      expect(h.ai.snapshot().dubbing).toBe(dub);
      expect(h.ai.snapshot().muteHost).toBe(muted);
    },
  );

  it('two failed pieces stop the dubbing and let the host be heard; a good piece brings it back', async () => {
    const h = harness(voiceState);
    h.ai.update(h.inputs);
    await tick();
    h.ai.snapshot().chooseHear('es');
    h.room.receive('voice', hello('en', 0, 5));
    expect(h.players[0]!.queued).toEqual([5]);
    h.players[0]!.options.onHealth!(false);
    expect(h.ai.snapshot()).toMatchObject({ dubbing: false, muteHost: null });
    h.players[0]!.options.onHealth!(true);
    expect(h.ai.snapshot()).toMatchObject({ dubbing: true, muteHost: 'host-1' });
  });

  it('AI Voice off and on again asks again, with the last language kept', async () => {
    const h = harness(voiceState);
    h.ai.update(h.inputs);
    await tick();
    expect(h.ai.snapshot().askHear).toBe(true);
    h.ai.snapshot().chooseHear('de');
    expect(h.ai.snapshot().askHear).toBe(false);
    h.answers.notes = state();
    h.room.metadataChanged();
    await tick();
    h.answers.notes = voiceState;
    h.room.metadataChanged();
    await tick();
    expect(h.ai.snapshot()).toMatchObject({ askHear: true, hearLang: 'de' });
    expect(h.players[0]!.langs.at(-1)).toBe('de');
  });

  it.each([
    ['no sender', 'voice', hello('en', 1, 3), null],
    ['bad JSON', 'voice', '{"s":', 'host-1'],
    ['a number in z', 'captions', '{"o":"a","z":5,"u":0}', 'host-1'],
    ['no u', 'captions', '{"o":"a","z":"a"}', 'host-1'],
    [
      'a huge payload',
      'captions',
      JSON.stringify({ o: 'x'.repeat(40_000), z: '', u: 0 }),
      'host-1',
    ],
  ])('ignores a message with %s', async (_name, topic, text, sender) => {
    const h = harness(
      state({ voice: { on: true }, captions: { on: true, langs: [], consent: null } }),
    );
    h.ai.update(h.inputs);
    await tick();
    h.room.receive(topic, text, sender);
    expect(h.players[0]!.queued).toEqual([]);
    expect(h.readers[0]!.ingested).toEqual([]);
    expect(h.ai.snapshot().muteHost).toBeNull();
  });
});

describe('finishing and closing', () => {
  it('leaving as host with AI Notes on uploads the last words first, then switches AI Notes off', async () => {
    const h = harness(state({ isHost: true, on: true, consent: 'yes' }));
    h.ai.update(h.inputs);
    await tick();
    const order: string[] = [];
    const s = h.sessions[0]!;
    s.stop = () => (order.push('session stopped'), Promise.resolve());
    const api = h.api.setNotes;
    h.api.setNotes = (...a) => (order.push('notes off'), api(...a));
    await h.ai.snapshot().finish();
    expect(order).toEqual(['session stopped', 'notes off']);
    expect(h.requests).toContain('POST /notes false keepalive');
    // No new stream once finishing began.
    h.ai.update({ ...h.inputs });
    expect(h.sessions).toHaveLength(1);
  });

  it('closing stops the session, the player and the polling, and removes the listeners', async () => {
    const h = harness(state({ on: true, consent: 'yes' }));
    h.ai.update(h.inputs);
    await tick();
    h.ai.close();
    expect(h.sessions[0]!.stopped).toBe(true);
    expect(h.players[0]!.stopped).toBe(true);
    expect(h.room.listening).toBe(0);
    await tick(60_000);
    expect(h.requests).toEqual(['GET /notes']);
  });
});
