import { describe, expect, it } from 'vitest';
import { runTool, Slots, ToolError } from './tools.ts';

const run = (command: string, args: string[], input = '', more = {}) =>
  runTool({ command, args, input, timeoutMs: 5000, maxOutput: 1024, ...more });

describe('runTool', () => {
  it.each([false, true])(
    'gives the text to the tool as it is, never to a shell (as a file: %s)',
    async (inputAsFile) => {
      const text = 'a $(touch /tmp/corvane-pwned) `id` ; | > "quotes" ünïcode\n';
      expect((await run('cat', [], text, { inputAsFile })).toString('utf8')).toBe(text);
    },
  );

  it.each([
    [
      'a failing exit, with what it said',
      ['-c', 'echo broken >&2; exit 3'],
      {},
      /ended with 3: broken/,
    ],
    ['too much output', ['-c', 'head -c 5000 /dev/zero'], {}, /more than 1024 bytes/],
    ['no end in time', ['-c', 'sleep 5'], { timeoutMs: 200 }, /longer than 200 ms/],
  ])('fails on %s', async (_name, args, more, message) => {
    await expect(run('sh', args, '', more)).rejects.toThrow(message);
  });

  it('fails plainly for a tool that is not there', async () => {
    await expect(run('corvane-no-such-tool', [])).rejects.toBeInstanceOf(ToolError);
  });
});

describe('Slots', () => {
  it('runs at most `max` jobs at once, the rest in the order they came', async () => {
    const slots = new Slots(2, 10);
    let running = 0;
    let most = 0;
    const started: number[] = [];
    await Promise.all(
      [1, 2, 3, 4, 5].map((n) =>
        slots.run(async () => {
          started.push(n);
          most = Math.max(most, ++running);
          await new Promise((r) => setTimeout(r, 10));
          running -= 1;
        }),
      ),
    );
    expect(most).toBe(2);
    expect(started).toEqual([1, 2, 3, 4, 5]);
  });

  it('refuses new jobs once too many wait, and a failing job frees its slot', async () => {
    const slots = new Slots(1, 1);
    let release = () => {};
    const first = slots.run(() => new Promise<void>((r) => (release = r)));
    const second = slots.run(async () => {
      throw new Error('broken');
    });
    await expect(slots.run(async () => 'late')).rejects.toMatchObject({
      status: 503,
      code: 'busy',
    });
    release();
    await first;
    await expect(second).rejects.toThrow('broken');
    await expect(slots.run(async () => 'after')).resolves.toBe('after');
  });
});
