// AI Notes end to end: a wall in a real call whose fake microphone speaks
// espeak-ng English, transcribed through the stack's speech service, while the
// room service goes away for 20 s and comes back. Every segment the wall made
// must be stored once, numbered on from 0, and listed in the drafted notes.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRoomClient } from '@corvane/rooms';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { notesInfo } from '../../services/src/room/ai-admin.ts';
import { ScriptedRecogniser } from '../../services/src/speech/scripted.ts';
import { startStack, type RunningStack } from '../../services/src/stack/stack.ts';
import { launchBrowser, serveInterface, type Site } from './support/browser.ts';
import { enrolScreen, openSignedIn } from './support/call.ts';

const SPEECH =
  'Good morning everyone. Let us look at the plan for this week. ' +
  'The first item is the new wall screen in room three.';

let stack: RunningStack;
let site: Site;
let browser: Browser;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'corvane-ai-notes-e2e-'));
  const spoken = join(dataDir, 'spoken.wav');
  const wav = join(dataDir, 'speech.wav');
  execFileSync('espeak-ng', ['-v', 'en', '-s', '150', '-g', '12', '-w', spoken, SPEECH]);
  // Chromium plays the file in a loop as the microphone. The silence after the speech ends each
  // utterance (the service waits 2 s without a delay of its own), so segments come every loop.
  execFileSync('ffmpeg', ['-v', 'error', '-i', spoken, '-af', 'apad=pad_dur=3', wav]);
  stack = await startStack({
    dataDir,
    speechRecogniser: new ScriptedRecogniser({ text: SPEECH }),
  });
  site = await serveInterface();
  browser = await launchBrowser({ args: [`--use-file-for-fake-audio-capture=${wav}`] });
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await site?.close();
  await stack?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function startMeeting(p: Page): Promise<string> {
  const before = new Set(stack.admin.meetings().map((m) => m.code));
  await p.getByRole('button', { name: 'Start a meeting now' }).click();
  await p.locator('.dock').waitFor();
  const code = stack.admin.meetings().find((m) => !before.has(m.code))?.code;
  if (!code) throw new Error('the new meeting is not listed');
  return code;
}

function segments(code: string) {
  const m = stack.store.meetingByCode(code);
  if (!m) throw new Error(`no meeting ${code}`);
  return stack.store.segmentsOf(m);
}

describe('AI Notes on a wall in a call', () => {
  it('loses and repeats no segment across a room service outage, and the notes list them', async () => {
    const secret = await enrolScreen(stack.apiBase, () => stack.admin.mintCode());
    const { context, page } = await openSignedIn(browser, site.url, secret);
    try {
      const code = await startMeeting(page);
      const rooms = createRoomClient(stack.apiBase);
      await rooms.setNotes(secret, code, true);

      // Words reach the store while the room service is there…
      await expect
        .poll(() => segments(code).length, { timeout: 60_000, interval: 500 })
        .toBeGreaterThan(1);

      // …and keep being made while it is gone; they wait in the wall's queue.
      const outageStart = Date.now();
      await stack.room.stop();
      await sleep(20_000);
      await stack.room.start();
      const outageEnd = Date.now();

      // Back: the queue drains, then words go on.
      await expect
        .poll(() => segments(code).filter((s) => s.spokenAt > outageEnd).length, {
          timeout: 90_000,
          interval: 1000,
        })
        .toBeGreaterThan(0);

      await rooms.setNotes(secret, code, false);
      // The session's last words come after the switch; give the wall time to send them.
      await sleep(5000);

      const stored = segments(code);
      const seqs = stored.map((s) => s.seq).sort((a, b) => a - b);
      expect(seqs).toEqual(seqs.map((_, i) => i));
      expect(stored.some((s) => s.spokenAt > outageStart && s.spokenAt < outageEnd)).toBe(true);
      for (const s of stored) expect(s.text.trim()).not.toBe('');

      const notes = notesInfo(stack.store, code).text ?? '';
      for (const s of stored) expect(notes).toContain(s.text);
    } finally {
      await context.close();
    }
  }, 240_000);
});
