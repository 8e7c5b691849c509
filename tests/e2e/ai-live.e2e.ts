// Subtitles and AI Voice end to end with three walls on the real stack: the host's fake
// microphone speaks espeak-ng English, one guest reads and hears Spanish made by apertium and
// espeak-ng, the other reads and hears English. Leaving as host must still store the words of
// the sentence under way before AI Notes goes off.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRoomClient } from '@corvane/rooms';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { ScriptedRecogniser } from '../../services/src/speech/scripted.ts';
import { startStack, type RunningStack } from '../../services/src/stack/stack.ts';
import {
  artifact,
  launchBrowser,
  serveInterface,
  storeCredential,
  type Site,
} from './support/browser.ts';
import { enrolScreen, signIn } from './support/call.ts';

const SENTENCES = [
  'Good morning everyone.',
  'Let us look at the plan for this week.',
  'The first item is the new wall screen in room three.',
];
const SPEECH = SENTENCES.join(' ');

// Words that only apertium's Spanish of each sentence has, and the English words it must not.
// A line is one utterance and may hold several sentences, or begin or end inside one.
const SPANISH_OF = [/Buenos días|mundo/g, /cariz|semana/g, /primer elemento|pantalla|sala tres/g];
const ENGLISH = /\b(morning|everyone|week|screen|room|three|the)\b/i;

// Both guests' walls are in English and German: each picks its languages on the screen.
const EN = {
  joinCode: 'Join with a code',
  codeLabel: 'Meeting code or link',
  join: 'Join',
  cc: 'Subtitles',
  readIn: 'Show subtitles in',
  hear: 'Live translation',
  leave: 'Leave',
  start: 'Start a meeting now',
};
const DE = {
  joinCode: 'Mit Code beitreten',
  codeLabel: 'Meeting-Code oder Link',
  join: 'Beitreten',
  cc: 'Untertitel',
  readIn: 'Untertitel anzeigen auf',
  hear: 'Live-Übersetzung',
};

let stack: RunningStack;
let site: Site;
let hostBrowser: Browser;
let guestBrowser: Browser;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'corvane-ai-live-e2e-'));
  const spoken = join(dataDir, 'spoken.wav');
  const wav = join(dataDir, 'speech.wav');
  const quiet = join(dataDir, 'quiet.wav');
  execFileSync('espeak-ng', ['-v', 'en', '-s', '150', '-g', '12', '-w', spoken, SPEECH]);
  // The silence after the speech ends the utterance, so sentences are finished every loop.
  execFileSync('ffmpeg', ['-v', 'error', '-i', spoken, '-af', 'apad=pad_dur=3', wav]);
  // Chromium takes one fake microphone file per process: the guests get silence of their own.
  execFileSync('ffmpeg', [
    '-v',
    'error',
    '-f',
    'lavfi',
    '-i',
    'anullsrc=r=48000:cl=mono',
    '-t',
    '5',
    quiet,
  ]);
  stack = await startStack({
    dataDir,
    speechRecogniser: new ScriptedRecogniser({ text: SPEECH }),
  });
  site = await serveInterface();
  hostBrowser = await launchBrowser({ args: [`--use-file-for-fake-audio-capture=${wav}`] });
  guestBrowser = await launchBrowser({ args: [`--use-file-for-fake-audio-capture=${quiet}`] });
}, 120_000);

afterAll(async () => {
  await hostBrowser?.close();
  await guestBrowser?.close();
  await site?.close();
  await stack?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

interface Watched {
  lines: { text: string; draft: boolean; at: number }[];
  played: { via: 'graph' | 'plain'; at: number; seconds: number }[];
}

/**
 * Runs in every guest page before its own scripts: counts each piece of sound the page starts
 * (a buffer source in the voice graph, or a blob played by a media element when the graph
 * can't), and from the first subtitle line on, every text a line shows.
 */
function watchPage() {
  const w: Watched = { lines: [], played: [] };
  (window as unknown as { __watched: Watched }).__watched = w;
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (this: AudioBufferSourceNode, ...args) {
    w.played.push({ via: 'graph', at: Date.now(), seconds: this.buffer?.duration ?? 0 });
    return start.apply(this, args);
  };
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
    if (this.src.startsWith('blob:'))
      w.played.push({ via: 'plain', at: Date.now(), seconds: this.duration || 0 });
    return play.call(this);
  };
  const seen = new Set<string>();
  const look = () => {
    for (const p of document.querySelectorAll('.cc-line')) {
      const name = p.querySelector('.cc-name')?.textContent ?? '';
      const text = (p.textContent ?? '').slice(name.length).trim();
      const draft = p.classList.contains('draft');
      const key = `${draft}\n${text}`;
      if (text && !seen.has(key)) {
        seen.add(key);
        w.lines.push({ text, draft, at: Date.now() });
      }
    }
  };
  new MutationObserver(look).observe(document, {
    childList: true,
    subtree: true,
    characterData: true,
    attributes: true,
    attributeFilter: ['class'],
  });
}

async function open(browser: Browser, credential: string, watch: boolean): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1600, height: 900 } });
  await storeCredential(context, credential);
  if (watch) await context.addInitScript(watchPage);
  const page = await context.newPage();
  await page.goto(site.url);
  return page;
}

const watched = (p: Page) =>
  p.evaluate(() => (window as unknown as { __watched: Watched }).__watched);
const forget = (p: Page) =>
  p.evaluate(() => {
    const w = (window as unknown as { __watched: Watched }).__watched;
    w.lines.length = 0;
    w.played.length = 0;
  });

async function joinByCode(p: Page, t: typeof DE, code: string): Promise<void> {
  await p.getByRole('button', { name: t.joinCode }).click();
  const sheet = p.getByRole('dialog', { name: t.joinCode });
  await sheet.getByRole('textbox', { name: t.codeLabel }).fill(code);
  await sheet.getByRole('button', { name: t.join, exact: true }).click();
  await p.locator('.dock').waitFor();
}

/** Picks the reading language in the subtitle panel and the hearing language on the card. */
async function chooseLanguages(p: Page, t: typeof DE, language: string): Promise<void> {
  const cc = p.getByRole('toolbar').getByRole('button', { name: t.cc });
  await cc.waitFor({ timeout: 30_000 });
  await cc.click();
  const read = p.getByRole('radiogroup', { name: t.readIn });
  await read.getByRole('radio', { name: language }).click();
  // Three browsers and the stack share two cores: a page may take a while to draw.
  await expect
    .poll(() => read.getByRole('radio', { name: language }).getAttribute('aria-checked'), {
      timeout: 10_000,
    })
    .toBe('true');
  await p.keyboard.press('Escape');
  const card = p.getByRole('alertdialog', { name: t.hear });
  await card.waitFor({ timeout: 30_000 });
  await card.getByRole('radio', { name: language }).click();
  await card.waitFor({ state: 'detached', timeout: 10_000 });
}

const muted = (p: Page, identity: string) =>
  p.locator(`.call-audio audio[data-identity="${identity}"]`).evaluate((a: HTMLAudioElement) => ({
    muted: a.muted,
    playing: !a.paused && a.srcObject !== null,
  }));

/** The sentences a Spanish line says, in the order it says them, by words only they have. */
function sentencesIn(text: string): number[] {
  const found: { at: number; sentence: number }[] = [];
  SPANISH_OF.forEach((words, sentence) => {
    for (const m of text.matchAll(words)) found.push({ at: m.index, sentence });
  });
  return found.sort((a, b) => a.at - b.at).map((f) => f.sentence);
}

it('one guest reads and hears the host in Spanish, the other in English; leaving keeps the last words', async () => {
  const hostSecret = await enrolScreen(stack.apiBase, () => stack.admin.mintCode());
  const account = (prefix: string) => stack.demoAccounts.find((a) => a.email.startsWith(prefix))!;
  const maya = account('maya');
  const jonas = account('jonas');
  const host = await open(hostBrowser, hostSecret, false);
  const spanish = await open(
    guestBrowser,
    await signIn(stack.apiBase, maya.email, maya.password),
    true,
  );
  const english = await open(
    guestBrowser,
    await signIn(stack.apiBase, jonas.email, jonas.password),
    true,
  );
  const audioAnswers: number[] = [];
  spanish.on('response', (r) => {
    if (r.url().includes('/voice/audio')) audioAnswers.push(r.status());
  });

  const before = new Set(stack.admin.meetings().map((m) => m.code));
  await host.getByRole('button', { name: EN.start }).click();
  await host.locator('.dock').waitFor();
  const code = stack.admin.meetings().find((m) => !before.has(m.code))!.code;
  const meeting = stack.store.meetingByCode(code)!;

  // While the host is the only other one in the call, the Spanish wall's one player is the host's.
  await joinByCode(spanish, EN, code);
  const hostAudio = spanish.locator('.call-audio audio');
  await expect.poll(() => hostAudio.count(), { timeout: 30_000 }).toBe(1);
  const hostId = (await hostAudio.getAttribute('data-identity'))!;
  await joinByCode(english, DE, code);
  await expect
    .poll(() => english.locator(`.call-audio audio[data-identity="${hostId}"]`).count(), {
      timeout: 30_000,
    })
    .toBe(1);

  const rooms = createRoomClient(stack.apiBase);
  await rooms.setNotes(hostSecret, code, true);
  await rooms.setCaptions(hostSecret, code, true);
  await rooms.setVoice(hostSecret, code, true);

  await chooseLanguages(spanish, EN, 'Español');
  await chooseLanguages(english, DE, 'English');
  await forget(spanish);
  await forget(english);

  // Spanish lines of all three sentences, and pieces of the host's voice played.
  try {
    await expect
      .poll(
        async () => {
          const w = await watched(spanish);
          const said = new Set(w.lines.flatMap((l) => sentencesIn(l.text)));
          return said.has(0) && said.has(1) && said.has(2) && w.played.length >= 3;
        },
        { timeout: 120_000, interval: 1000 },
      )
      .toBe(true);
  } finally {
    // What each wall saw and played, for whoever reads a failure.
    const seen = { spanish: await watched(spanish), english: await watched(english), audioAnswers };
    writeFileSync(artifact('ai-live-walls.json'), JSON.stringify(seen, null, 2));
    await spanish.screenshot({ path: artifact('ai-live-spanish.png') });
    await english.screenshot({ path: artifact('ai-live-english.png') });
    await host.screenshot({ path: artifact('ai-live-host.png') });
  }

  const es = await watched(spanish);
  const en = await watched(english);
  for (const { text } of es.lines) {
    expect(text, 'a Spanish line').not.toMatch(ENGLISH);
    expect(text, 'a Spanish line').not.toMatch(/^\[/);
    // In spoken order: each sentence a line says is the one before it again or the next one,
    // the script starting over after the last.
    const order = sentencesIn(text);
    for (let k = 1; k < order.length; k += 1) {
      expect([order[k - 1], (order[k - 1]! + 1) % SENTENCES.length], text).toContain(order[k]);
    }
  }
  // The host speaks the English wall's language: no line, no piece played.
  expect(en.lines).toEqual([]);
  expect(en.played).toEqual([]);
  // The Spanish wall played what the service made, each piece a stretch of real speech, and
  // stopped hearing the host's own voice; the English wall goes on hearing it.
  expect(audioAnswers.filter((s) => s === 200).length).toBeGreaterThanOrEqual(es.played.length);
  for (const piece of es.played.filter((p) => p.via === 'graph'))
    expect(piece.seconds).toBeGreaterThan(0.3);
  expect(await muted(spanish, hostId)).toEqual({ muted: true, playing: true });
  expect(await muted(english, hostId)).toEqual({ muted: false, playing: true });

  // Leave in the middle of a sentence: a new segment means the silence just ended one.
  const stored = () => stack.store.segmentsOf(meeting);
  const count = stored().length;
  await expect
    .poll(() => stored().length, { timeout: 30_000, interval: 200 })
    .toBeGreaterThan(count);
  await sleep(3500);
  const last = stored().at(-1)!;
  const leftAt = Date.now();
  await host.getByRole('button', { name: EN.leave }).click();
  await host.getByRole('button', { name: EN.start }).waitFor({ timeout: 30_000 });
  await host.screenshot({ path: artifact('ai-live-host-left.png') });
  const after = stored();
  const lastWords = after.filter((s) => s.spokenAt > last.spokenAt && s.spokenAt < leftAt);
  expect(lastWords.length, 'the sentence under way when the host left').toBeGreaterThan(0);
  const ai = stack.store.aiOf(meeting);
  expect(ai.notes_on).toBe(0);
  expect(ai.notes_off_at).not.toBeNull();
}, 300_000);
