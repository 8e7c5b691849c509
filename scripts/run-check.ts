// `./run --check`: proves the whole of `./run` on this machine. With the stack
// and the window that `./run` started, it sets the screen up the way an
// administrator would: a fresh code from the stack, typed on the X keyboard
// into the real window. It succeeds once the room's home screen shows in full
// screen and the secret is in the Secret Service. The page is only read.
//
//   tsx scripts/run-check.ts PROFILE STACK_DATA
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { ROOT } from '../tests/e2e/support/browser.ts';
import { screenSize, ShellWindow, storedScreenSecret, until } from '../tests/e2e/support/shell.ts';

const [profile, stackData] = process.argv.slice(2);
if (!profile || !stackData) {
  console.error('usage: run-check.ts PROFILE STACK_DATA');
  process.exit(2);
}

const T = {
  setupScreen: 'Set up a meeting-room screen',
  enrolTitle: 'Connect this screen',
  belongsTo: 'This screen belongs to',
};

const step = (line: string) => console.error(`run check: ${line}`);

function admin(...args: string[]): unknown {
  const out = spawnSync(
    join(ROOT, 'services', 'bin', 'corvane-admin'),
    [...args, '--data-dir', stackData!, '--json'],
    { encoding: 'utf8', timeout: 60_000 },
  );
  if (out.status !== 0) throw new Error(`corvane-admin ${args.join(' ')}: ${out.stderr.trim()}`);
  return JSON.parse(out.stdout);
}

async function main(): Promise<void> {
  const shell = new ShellWindow(profile!);
  const shows = (what: string, texts: string[]) => shell.shows(what, texts, 60_000);

  await until('the window', () => shell.window(), 90_000);
  await shows('the welcome screen', [T.setupScreen]);
  step('the window shows the welcome screen');
  await shell.tabTo(T.setupScreen);
  shell.keys('Return');
  await shows('the enrol screen', [T.enrolTitle]);

  const minted = admin('code') as { code: string; room: string };
  step(`typing the fresh screen code for room "${minted.room}"`);
  shell.type(minted.code);
  await until(
    'the code in the box',
    async () =>
      (await shell.read<string>(`document.querySelector('input[name="code"]')?.value`)) ===
      minted.code,
  );
  shell.keys('Return');

  await shows('the room home screen', [minted.room, T.belongsTo]);
  step('the room home screen shows');
  const { width, height } = screenSize();
  await until('full screen', () => {
    const w = shell.window();
    return w && w.x === 0 && w.y === 0 && w.width === width && w.height === height;
  });
  step(`the window fills the ${width}×${height} screen`);
  const secret = await until(
    'the secret in the Secret Service',
    () => storedScreenSecret(),
    40_000,
  );
  const screens = admin('screens') as { name?: string; room?: string; disconnected?: boolean }[];
  if (!Array.isArray(screens) || screens.length === 0) throw new Error('the stack knows no screen');
  step(
    `the screen's secret is stored (${secret.length} characters); ${screens.length} screen(s) enrolled`,
  );
  shell.screenshot('run-check-room-home.png');
}

main().then(
  () => process.exit(0),
  (e: unknown) => {
    console.error(`run check: FAILED: ${e instanceof Error ? e.message : String(e)}`);
    process.exit(1);
  },
);
