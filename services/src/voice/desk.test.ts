import { describe, expect, it } from 'vitest';
import { ServiceError } from '../core/errors.ts';
import { MAX_MEETINGS, VoiceDesk } from './desk.ts';
import { Slots, ToolError } from './tools.ts';

/** A desk over fake tools that record what they were asked, one speech at a time. */
function desk(o: { failFirst?: boolean; allowance?: () => void } = {}) {
  const spoken: string[] = [];
  const spent: number[] = [];
  let failures = o.failFirst ? 1 : 0;
  const slots = new Slots(1, 100);
  const d = new VoiceDesk({
    translator: { translate: async (text, _from, to) => `${text} (${to})` },
    speaker: {
      speak: (text, lang) =>
        slots.run(async () => {
          await new Promise((r) => setTimeout(r, 2));
          if (failures-- > 0) throw new ToolError('espeak-ng broke');
          spoken.push(`${lang}: ${text}`);
          return { audio: Buffer.from(text), durationMs: text.length };
        }),
    },
    ensureAllowance: o.allowance ?? (() => {}),
    spend: async (_id, ms) => void spent.push(ms),
    log: () => {},
  });
  return { d, spoken, spent };
}

const settle = () => new Promise((r) => setTimeout(r, 50));

describe('VoiceDesk', () => {
  it('prepares each piece once per language listened in, none in its own, in the order they came', async () => {
    const { d, spoken, spent } = desk();
    d.listen('m', 'screen:a', 'es');
    d.listen('m', 'screen:b', 'en');
    d.listen('m', 'screen:gone', 'de');
    const langs = d.languages('m', (who) => who !== 'screen:gone');
    expect(langs).toEqual(['es', 'en']);
    d.said('m', { seq: 3, text: 'Third.', lang: 'en' }, langs);
    d.said('m', { seq: 1, text: 'First.', lang: 'en' }, langs);
    d.said('m', { seq: 1, text: 'Again.', lang: 'en' }, langs);
    await settle();
    expect(spoken).toEqual(['es: Third. (es)', 'es: First. (es)']);
    expect((await d.audio('m', 1, 'es')).audio.toString()).toBe('First. (es)');
    expect(spent).toEqual([11, 11]);
  });

  it('a piece whose language has no translator is said as spoken', async () => {
    const { d } = desk();
    d.said('m', { seq: 1, text: 'Guten Morgen.', lang: 'de' }, []);
    expect((await d.audio('m', 1, 'tr')).audio.toString()).toBe('Guten Morgen.');
  });

  it('a failed piece is made again when next asked for', async () => {
    const { d } = desk({ failFirst: true });
    d.said('m', { seq: 1, text: 'Hello.', lang: 'en' }, []);
    await expect(d.audio('m', 1, 'es')).rejects.toBeInstanceOf(ToolError);
    await expect(d.audio('m', 1, 'es')).resolves.toMatchObject({ durationMs: 11 });
  });

  it('makes nothing once the allowance is spent; audio already made is still given', async () => {
    let spentOut = false;
    const { d, spoken } = desk({
      allowance: () => {
        if (spentOut) throw new ServiceError(403, 'plan_limit', 'used up');
      },
    });
    d.said('m', { seq: 1, text: 'Hello.', lang: 'en' }, ['es']);
    await d.audio('m', 1, 'es');
    spentOut = true;
    d.said('m', { seq: 2, text: 'More.', lang: 'en' }, ['es']);
    await expect(d.audio('m', 2, 'es')).rejects.toMatchObject({ code: 'plan_limit' });
    await expect(d.audio('m', 1, 'es')).resolves.toBeDefined();
    expect(spoken).toEqual(['es: Hello. (es)']);
  });

  it(`forgets the meeting used longest ago past ${MAX_MEETINGS}`, async () => {
    const { d } = desk();
    for (let i = 0; i <= MAX_MEETINGS; i++)
      d.said(`m${i}`, { seq: 1, text: 'Hi.', lang: 'en' }, []);
    await expect(d.audio('m0', 1, 'es')).rejects.toMatchObject({ status: 404 });
    await expect(d.audio(`m${MAX_MEETINGS}`, 1, 'es')).resolves.toBeDefined();
  });
});
