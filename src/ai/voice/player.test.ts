import { describe, expect, it } from 'vitest';
import { fakeAudio, fakeVoiceService, settled } from './fakes.ts';
import { LIMITER, VOICE_GAIN } from './graph.ts';
import { VoicePlayer } from './player.ts';

function setup(audioOptions: { noContext?: boolean } = {}) {
  const fake = fakeVoiceService();
  const audio = fakeAudio(audioOptions);
  const health: boolean[] = [];
  let limits = 0;
  const player = new VoicePlayer({
    code: 'abcdefghjkmn',
    secret: 's',
    onLimit: () => limits++,
    onHealth: (h) => health.push(h),
    service: fake.service,
    audio: audio.ports,
  });
  player.setLanguage('es');
  return { player, fake, audio, health, limits: () => limits };
}

describe('VoicePlayer: following the host', () => {
  it('tells the service each new language once, null for none', () => {
    const s = setup();
    s.player.setLanguage('es');
    s.player.setLanguage('tr');
    s.player.setLanguage(null);
    expect(s.fake.listens).toEqual(['es', 'tr', null]);
  });

  it.each([
    ['spoken in the listening language', 'es', 'es'],
    ['with no listening language', null, 'en'],
  ])('a piece %s is not fetched', (_n, lang, spoken) => {
    const s = setup();
    s.player.setLanguage(lang);
    s.player.enqueue(1, spoken);
    expect(s.fake.fetched).toEqual([]);
  });

  it('fetches every announced piece at once and plays them in announced order', async () => {
    const s = setup();
    s.player.enqueue(1, 'en');
    s.player.enqueue(2, null);
    s.player.enqueue(3, 'en');
    expect(s.fake.fetched).toEqual([
      { seq: 1, to: 'es' },
      { seq: 2, to: 'es' },
      { seq: 3, to: 'es' },
    ]);
    await s.fake.deliver(3);
    await s.fake.deliver(2);
    expect(s.audio.played).toEqual([]);
    await s.fake.deliver(1);
    expect(s.audio.played).toEqual([1]);
    await s.audio.end();
    await s.audio.end();
    await s.audio.end();
    expect(s.audio.played).toEqual([1, 2, 3]);
  });

  it('eight announcements during one long piece drop the two oldest waiting', async () => {
    const s = setup();
    s.player.enqueue(1, 'en');
    await s.fake.deliver(1);
    for (let seq = 2; seq <= 9; seq++) s.player.enqueue(seq, 'en');
    expect(s.fake.fetched).toHaveLength(9);
    for (let seq = 2; seq <= 9; seq++) await s.fake.deliver(seq);
    for (let i = 0; i < 7; i++) await s.audio.end();
    expect(s.audio.played).toEqual([1, 4, 5, 6, 7, 8, 9]);
  });

  it('a language change mid-piece stops it at once, empties the queue and drops late audio', async () => {
    const s = setup();
    s.player.enqueue(1, 'en');
    s.player.enqueue(2, 'en');
    s.player.enqueue(3, 'en');
    await s.fake.deliver(1);
    s.player.setLanguage('tr');
    expect(s.audio.stopped).toEqual([1]);
    expect(s.fake.listens).toEqual(['es', 'tr']);
    await s.fake.deliver(2);
    s.player.enqueue(4, 'en');
    await s.fake.deliver(4);
    expect(s.audio.played).toEqual([1, 4]);
    expect(s.fake.fetched.at(-1)).toEqual({ seq: 4, to: 'tr' });
  });

  it('a piece still being fetched when the language changes is never played', async () => {
    const s = setup();
    s.player.enqueue(1, 'en');
    s.player.setLanguage('tr');
    await s.fake.deliver(1);
    expect(s.audio.played).toEqual([]);
  });
});

describe('VoicePlayer: health', () => {
  it.each([
    ['two misses report once', ['none', 'none', 'none'], [false], 0],
    [
      'a piece after the misses reports recovery',
      ['none', 'none', 'audio', 'none'],
      [false, true],
      0,
    ],
    ['one miss between pieces reports nothing', ['none', 'audio', 'none', 'audio'], [], 0],
    ['a spent allowance counts as a miss', ['limit', 'limit'], [false], 2],
  ] as const)('%s', async (_n, results, health, limits) => {
    const s = setup();
    results.forEach((_r, i) => s.player.enqueue(i + 1, 'en'));
    for (const [i, result] of results.entries()) {
      await s.fake.deliver(i + 1, result);
      await s.audio.end();
    }
    expect(s.health).toEqual(health);
    expect(s.limits()).toBe(limits);
  });
});

describe('VoicePlayer: the audio graph', () => {
  it('is made once, at the first piece: gain into limiter into a stream an element plays', async () => {
    const s = setup();
    expect(s.audio.links).toEqual([]);
    s.player.enqueue(1, 'en');
    s.player.enqueue(2, 'en');
    await s.fake.deliver(1);
    await s.audio.end();
    await s.fake.deliver(2);
    expect(s.audio.gain.gain.value).toBe(VOICE_GAIN);
    expect({
      threshold: s.audio.limiter.threshold.value,
      knee: s.audio.limiter.knee.value,
      ratio: s.audio.limiter.ratio.value,
      attack: s.audio.limiter.attack.value,
      release: s.audio.limiter.release.value,
    }).toEqual(LIMITER);
    expect(s.audio.links).toEqual([
      'gain->limiter',
      'limiter->destination',
      'source->gain',
      'source->gain',
    ]);
    expect(s.audio.element.autoplay).toBe(true);
    expect(s.audio.element.srcObject).toBe(s.audio.stream);
    // Started at once, and again before each piece while it stays paused; refusals ignored.
    expect(s.audio.element.plays).toBe(3);
    expect(s.audio.state.resumes).toBe(2);
  });

  it.each([
    ['no audio context', { noContext: true }, [], [1, 2]],
    ['bytes the graph cannot decode', {}, [2], [1]],
  ])('with %s the plain player plays the very bytes', async (_n, options, graph, plain) => {
    const s = setup(options);
    s.audio.state.undecodable.add(1);
    s.player.enqueue(1, 'en');
    s.player.enqueue(2, 'en');
    await s.fake.deliver(1);
    await s.fake.deliver(2);
    expect(s.audio.plainPlayed).toEqual([1]);
    await s.audio.endPlain();
    expect(s.audio.played).toEqual(graph);
    expect(s.audio.plainPlayed).toEqual(plain);
  });

  it.each([
    ['decodable', false],
    ['undecodable', true],
  ])('a %s piece halted while it decodes plays neither way', async (_n, undecodable) => {
    const s = setup();
    let open = () => {};
    s.audio.state.decodeGate = new Promise((resolve) => (open = resolve));
    if (undecodable) s.audio.state.undecodable.add(1);
    s.player.enqueue(1, 'en');
    await s.fake.deliver(1);
    s.player.setLanguage('tr');
    open();
    await settled();
    expect(s.audio.played).toEqual([]);
    expect(s.audio.plainPlayed).toEqual([]);
  });

  it('a piece that plays neither way is skipped and the next one plays', async () => {
    const s = setup();
    s.audio.state.undecodable.add(1);
    s.audio.plain.refuse = true;
    s.player.enqueue(1, 'en');
    s.player.enqueue(2, 'en');
    await s.fake.deliver(1);
    await s.fake.deliver(2);
    expect(s.audio.played).toEqual([2]);
  });

  it('a language change pauses the plain player, which ends its wait', async () => {
    const s = setup({ noContext: true });
    s.player.enqueue(1, 'en');
    await s.fake.deliver(1);
    s.player.setLanguage(null);
    await settled();
    expect(s.audio.plain.pauses).toBe(1);
    s.player.setLanguage('es');
    s.player.enqueue(2, 'en');
    await s.fake.deliver(2);
    expect(s.audio.plainPlayed).toEqual([1, 2]);
  });

  it('stop halts, lets go of the output and the context, and ignores what comes later', async () => {
    const s = setup();
    s.player.enqueue(1, 'en');
    s.player.enqueue(2, 'en');
    await s.fake.deliver(1);
    s.player.stop();
    expect(s.audio.stopped).toEqual([1]);
    expect(s.audio.element.srcObject).toBeNull();
    expect(s.audio.state.closed).toBe(1);
    await s.fake.deliver(2);
    s.player.enqueue(3, 'en');
    s.player.setLanguage('tr');
    expect(s.audio.played).toEqual([1]);
    expect(s.fake.fetched).toHaveLength(2);
    expect(s.fake.listens).toEqual(['es']);
  });
});
