// The README's `./run` as a new user meets it on a machine without a desktop
// session: no display and no Secret Service. `./run --check` must bring up its
// own virtual display with a window manager and its own keyring, start the
// stack and the window, set the screen up with a fresh code through the real
// window, and exit 0.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { ROOT } from './support/browser.ts';
import { shellAvailable } from './support/shell.ts';

describe.skipIf(!shellAvailable())('./run --check', () => {
  it('sets a screen up through the real window on a machine with no display or keyring', async () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.DBUS_SESSION_BUS_ADDRESS;
    const child = spawn(join(ROOT, 'run'), ['--check'], { cwd: ROOT, env });
    let output = '';
    const keep = (chunk: Buffer) => {
      output = (output + chunk.toString()).slice(-20_000);
    };
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    // 'exit' can come before the last output has been read: wait for its end too, or a
    // moment if something the check started still holds it open.
    const code = await new Promise<number | null>((resolve) =>
      child.on('exit', (status) => {
        const settle = () => resolve(status);
        child.on('close', settle);
        setTimeout(settle, 2000);
      }),
    );
    expect(code, output).toBe(0);
    // Each step of the check, in order, as it reported it.
    const steps = output.split('\n').filter((l) => l.startsWith('run'));
    expect(steps.join('\n')).toMatch(
      /virtual one[\s\S]*private keyring[\s\S]*welcome screen[\s\S]*room home screen shows[\s\S]*fills the 1920×1080 screen[\s\S]*secret is stored[\s\S]*check passed/,
    );
  }, 240_000);
});
