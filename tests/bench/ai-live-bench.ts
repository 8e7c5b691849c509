// Benchmark of subtitles and AI Voice in a real call: how long a host's sentence takes from the
// speech service naming its last word to a Spanish listener's wall drawing its translation, how
// long an announced voice piece takes to start sounding on that wall, and what the listener's
// browser spends with subtitles on against off in the same call.
//
//   npx tsx tests/bench/ai-live-bench.ts [seconds-on=60] [seconds-off=60] [seconds-voice=60]
//
// The host wall's fake microphone speaks espeak-ng English in a loop with a pause after it. The
// stack's speech service hears, with the scripted recogniser, numbered sentences whose last
// word is the number (the second stream's sentence 17 ends in "20017."): apertium leaves
// numbers as they are, so the Spanish line holding a sentence is found again by its number
// whatever the words around it became. Only the listener's browser is measured; the host has a browser of its own.
// Off is measured before and after the on stretch (half each) so that a drift in the machine's
// load falls on both sides; AI Notes stays on throughout, only subtitles change. It starts the
// local stack on its default ports, so no other stack may run at the same time. It never fails
// on a number: it prints what it measured and writes it to ai-live-bench.json in the artifacts.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRoomClient } from '@corvane/rooms';
import type { Browser, Page } from 'playwright-core';
import type { Token } from '../../services/src/speech/protocol.ts';
import type {
  RecognitionStream,
  Recogniser,
  RecogniserOutput,
} from '../../services/src/speech/recogniser.ts';
import { ScriptedRecogniser } from '../../services/src/speech/scripted.ts';
import { startStack } from '../../services/src/stack/stack.ts';
import {
  artifact,
  launchBrowser,
  serveInterface,
  storeCredential,
} from '../e2e/support/browser.ts';
import { enrolScreen, openSignedIn, signIn } from '../e2e/support/call.ts';
import { descendants, processes } from '../e2e/support/procs.ts';
import { loadAverage, sleep, summary } from './figures.ts';
import { runScript } from '../e2e/support/script.ts';

const ON_SECONDS = Number(process.argv[2] ?? 60);
const OFF_SECONDS = Number(process.argv[3] ?? 60);
const VOICE_SECONDS = Number(process.argv[4] ?? 60);

const SPEECH =
  'Good morning everyone. Let us look at the plan for this week. ' +
  'The first item is the new wall screen in room three.';
// The sentences the recogniser hears in turn, each ending in its number.
const SENTENCES = [
  'Good morning everyone',
  'Let us look at the plan for this week',
  'The first item is the new wall screen in room',
];
// Sentences a stream can hear; far more than a few minutes of speech needs.
const SCRIPT_SENTENCES = 900;
const numberOf = (stream: number, sentence: number) => (stream + 1) * 10_000 + sentence;

// Chromium ignores switches it doesn't know: this one finds the listener's browser process.
const LISTENER_MARK = '--corvane-bench-listener';

/** CPU seconds so far of the listener's Chromium: its browser process and all below it. */
function listenerCpuSeconds(): number {
  const all = processes();
  let seconds = 0;
  for (const pid of descendants(all, process.pid)) {
    let cmdline: string;
    try {
      cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      continue;
    }
    if (!cmdline.split('\0').includes(LISTENER_MARK)) continue;
    for (const p of [pid, ...descendants(all, pid)]) seconds += all.get(p)?.cpu ?? 0;
    return seconds;
  }
  throw new Error("the listener's browser process was not found");
}

/**
 * The scripted recogniser, one numbered script per stream, noting when each sentence's last word
 * first leaves the service (still unfinished): the moment the host's word reached its session.
 */
class TimedRecogniser implements Recogniser {
  readonly name = 'scripted, timed';
  /** When each sentence's number was first named, by number. */
  readonly heard = new Map<number, number>();
  streams = 0;

  open(config: Parameters<Recogniser['open']>[0], output: RecogniserOutput): RecognitionStream {
    const stream = this.streams++;
    const text = Array.from(
      { length: SCRIPT_SENTENCES },
      (_, k) => `${SENTENCES[k % SENTENCES.length]} ${numberOf(stream, k)}.`,
    ).join(' ');
    return new ScriptedRecogniser({ text }).open(config, {
      tokens: (tokens: Token[]) => {
        const at = Date.now();
        for (const t of tokens) {
          const m = /^(\d+)\.$/.exec(t.text.trim());
          if (m && !this.heard.has(Number(m[1]))) this.heard.set(Number(m[1]), at);
        }
        output.tokens(tokens);
      },
      fail: (message) => output.fail(message),
    });
  }
}

interface Watched {
  /** The subtitle lines' text after every change, with when it was drawn (ms since the epoch). */
  drawn: { at: number; text: string }[];
  /** Each voice piece announced, when its message reached the page. */
  announced: { seq: number; at: number }[];
  /** Each piece whose sound started, through the graph (seq known) or the plain player. */
  started: { seq: number | null; at: number; via: 'graph' | 'plain' }[];
}

/**
 * Runs in the listener's page before its own scripts. Subtitle lines: a MutationObserver notes
 * the lines' text whenever it changes. Voice: every data-channel message is searched for the
 * "voice" announcement's JSON (the conference wraps it, unencrypted, in its own framing); piece
 * audio fetched from the room service is remembered by its bytes, so the decoded buffer, and so
 * the buffer source that starts playing it, is known by its piece number.
 */
function watchPage() {
  const w: Watched = { drawn: [], announced: [], started: [] };
  (window as unknown as { __watched: Watched }).__watched = w;
  const now = () => performance.timeOrigin + performance.now();

  let last = '';
  const look = () => {
    const texts: string[] = [];
    for (const p of document.querySelectorAll('.cc-line')) {
      const name = p.querySelector('.cc-name')?.textContent ?? '';
      texts.push((p.textContent ?? '').slice(name.length).trim());
    }
    const text = texts.join('\n');
    if (text !== last) {
      last = text;
      w.drawn.push({ at: now(), text });
    }
  };
  new MutationObserver(look).observe(document, {
    childList: true,
    subtree: true,
    characterData: true,
  });

  const announcedSeqs = new Set<number>();
  const decoder = new TextDecoder('utf-8', { fatal: false });
  const readAnnouncement = (bytes: Uint8Array, at: number) => {
    const m = /\{"s":(\d+),"l":(?:null|"[^"]*"),"o":[01]\}/.exec(decoder.decode(bytes));
    if (!m) return;
    const seq = Number(m[1]);
    if (announcedSeqs.has(seq)) return;
    announcedSeqs.add(seq);
    w.announced.push({ seq, at });
  };
  const noteMessage = (ev: MessageEvent) => {
    // The event's own time stamp: when it was queued, not when a Blob got read.
    const at = performance.timeOrigin + ev.timeStamp;
    const data: unknown = ev.data;
    if (data instanceof ArrayBuffer) readAnnouncement(new Uint8Array(data), at);
    else if (ArrayBuffer.isView(data))
      readAnnouncement(new Uint8Array(data.buffer, data.byteOffset, data.byteLength), at);
    else if (data instanceof Blob)
      void data.arrayBuffer().then((b) => readAnnouncement(new Uint8Array(b), at));
  };
  const onmessage = Object.getOwnPropertyDescriptor(RTCDataChannel.prototype, 'onmessage')!;
  Object.defineProperty(RTCDataChannel.prototype, 'onmessage', {
    configurable: true,
    enumerable: onmessage.enumerable ?? false,
    get(this: RTCDataChannel) {
      return onmessage.get!.call(this) as unknown;
    },
    set(this: RTCDataChannel, handler: ((ev: MessageEvent) => unknown) | null) {
      onmessage.set!.call(
        this,
        handler &&
          function (this: RTCDataChannel, ev: MessageEvent) {
            noteMessage(ev);
            return handler.call(this, ev);
          },
      );
    },
  });
  // A channel read through addEventListener instead is heard too.
  const add = RTCDataChannel.prototype.addEventListener;
  const seenChannels = new WeakSet<RTCDataChannel>();
  const watchChannel = (dc: RTCDataChannel) => {
    if (seenChannels.has(dc)) return;
    seenChannels.add(dc);
    add.call(dc, 'message', (ev) => noteMessage(ev as MessageEvent));
  };
  RTCDataChannel.prototype.addEventListener = function (
    this: RTCDataChannel,
    ...args: Parameters<typeof add>
  ) {
    if (args[0] === 'message') watchChannel(this);
    return add.apply(this, args);
  };

  const signature = (b: ArrayBuffer) => {
    const v = new Uint8Array(b);
    let h = 2166136261;
    for (let i = 0; i < v.length; i += 1) h = Math.imul(h ^ v[i]!, 16777619);
    return `${v.length}:${h >>> 0}`;
  };
  const pieceBytes = new Map<string, number>();
  const fetchOriginal = window.fetch;
  window.fetch = async function (input: RequestInfo | URL, init?: RequestInit) {
    const res = await fetchOriginal.call(window, input, init);
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    const m = /\/voice\/audio\?seq=(\d+)/.exec(url);
    if (m && res.ok) {
      // Noted as the player reads the bytes, so always before it decodes them.
      const seq = Number(m[1]);
      const read = res.arrayBuffer.bind(res);
      res.arrayBuffer = async () => {
        const bytes = await read();
        pieceBytes.set(signature(bytes), seq);
        return bytes;
      };
    }
    return res;
  };
  const bufferSeq = new WeakMap<AudioBuffer, number>();
  const decode = BaseAudioContext.prototype.decodeAudioData;
  BaseAudioContext.prototype.decodeAudioData = function (
    this: BaseAudioContext,
    bytes: ArrayBuffer,
    success?: DecodeSuccessCallback | null,
    failure?: DecodeErrorCallback | null,
  ) {
    const seq = pieceBytes.get(signature(bytes));
    const decoded = decode.call(this, bytes, success, failure);
    if (seq !== undefined) void decoded.then((buffer) => bufferSeq.set(buffer, seq));
    return decoded;
  } as typeof decode;
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (this: AudioBufferSourceNode, ...args) {
    const seq = this.buffer ? (bufferSeq.get(this.buffer) ?? null) : null;
    w.started.push({ seq, at: now(), via: 'graph' });
    return start.apply(this, args);
  };
  document.addEventListener(
    'playing',
    (e) => {
      const el = e.target;
      if (el instanceof HTMLMediaElement && el.src.startsWith('blob:'))
        w.started.push({ seq: null, at: now(), via: 'plain' });
    },
    true,
  );
}

const watched = (p: Page) =>
  p.evaluate(() => (window as unknown as { __watched: Watched }).__watched);

async function joinByCode(p: Page, code: string): Promise<void> {
  await p.getByRole('button', { name: 'Join with a code' }).click();
  const sheet = p.getByRole('dialog', { name: 'Join with a code' });
  await sheet.getByRole('textbox', { name: 'Meeting code or link' }).fill(code);
  await sheet.getByRole('button', { name: 'Join', exact: true }).click();
  await p.locator('.dock').waitFor({ timeout: 30_000 });
}

async function chooseReading(p: Page, language: string): Promise<void> {
  const cc = p.getByRole('toolbar').getByRole('button', { name: 'Subtitles' });
  await cc.waitFor({ timeout: 30_000 });
  await cc.click();
  const read = p.getByRole('radiogroup', { name: 'Show subtitles in' });
  const radio = read.getByRole('radio', { name: language });
  await radio.click();
  const end = Date.now() + 20_000;
  while ((await radio.getAttribute('aria-checked')) !== 'true') {
    if (Date.now() > end) throw new Error(`reading in ${language} not taken`);
    await sleep(200);
  }
  await p.keyboard.press('Escape');
}

async function chooseHearing(p: Page, language: string): Promise<void> {
  const card = p.getByRole('alertdialog', { name: 'Live translation' });
  await card.waitFor({ timeout: 30_000 });
  await card.getByRole('radio', { name: language }).click();
  await card.waitFor({ state: 'detached', timeout: 20_000 });
}

async function main() {
  const loadStart = loadAverage();
  const dir = mkdtempSync(join(tmpdir(), 'corvane-ai-live-bench-'));
  const spoken = join(dir, 'spoken.wav');
  const wav = join(dir, 'speech.wav');
  const quiet = join(dir, 'quiet.wav');
  execFileSync('espeak-ng', ['-v', 'en', '-s', '150', '-g', '12', '-w', spoken, SPEECH]);
  // The pause is longer than any end-of-utterance delay, so every loop ends an utterance.
  execFileSync('ffmpeg', ['-v', 'error', '-i', spoken, '-af', 'apad=pad_dur=3', wav]);
  // Chromium takes one fake microphone file per process: the listener gets silence.
  execFileSync('ffmpeg', [
    ...['-v', 'error', '-f', 'lavfi', '-i', 'anullsrc=r=48000:cl=mono', '-t', '5', quiet],
  ]);

  const recogniser = new TimedRecogniser();
  const stack = await startStack({ dataDir: join(dir, 'stack'), speechRecogniser: recogniser });
  const site = await serveInterface();
  let hostBrowser: Browser | undefined;
  let listenerBrowser: Browser | undefined;
  try {
    hostBrowser = await launchBrowser({ args: [`--use-file-for-fake-audio-capture=${wav}`] });
    listenerBrowser = await launchBrowser({
      args: [`--use-file-for-fake-audio-capture=${quiet}`, LISTENER_MARK],
    });
    const hostSecret = await enrolScreen(stack.apiBase, () => stack.admin.mintCode());
    const { page: host } = await openSignedIn(hostBrowser, site.url, hostSecret);
    const maya = stack.demoAccounts.find((a) => a.email.startsWith('maya'))!;
    const context = await listenerBrowser.newContext({ viewport: { width: 1600, height: 900 } });
    await storeCredential(context, await signIn(stack.apiBase, maya.email, maya.password));
    // tsx keeps function names with a helper the page doesn't have; the watcher's text needs it.
    await context.addInitScript({ content: 'globalThis.__name ??= (f) => f;' });
    await context.addInitScript(watchPage);
    const listener = await context.newPage();
    await listener.goto(site.url);

    const before = new Set(stack.admin.meetings().map((m) => m.code));
    await host.getByRole('button', { name: 'Start a meeting now' }).click();
    await host.locator('.call[data-state="connected"]').waitFor({ timeout: 30_000 });
    const code = stack.admin.meetings().find((m) => !before.has(m.code))!.code;
    await joinByCode(listener, code);

    const rooms = createRoomClient(stack.apiBase);
    await rooms.setNotes(hostSecret, code, true);
    // The call's own start-up and the session's first stream are not what is compared.
    await sleep(10_000);

    const measureCpu = async (seconds: number) => {
      const cpu0 = listenerCpuSeconds();
      const t0 = Date.now();
      await sleep(seconds * 1000);
      return { cpu: listenerCpuSeconds() - cpu0, seconds: (Date.now() - t0) / 1000 };
    };

    // 1. Subtitles off, before.
    const offBefore = await measureCpu(OFF_SECONDS / 2);

    // 2. Subtitles on, the listener reading Spanish.
    await rooms.setCaptions(hostSecret, code, true);
    await chooseReading(listener, 'Español');
    const firstLine = Date.now() + 60_000;
    while (!(await watched(listener)).drawn.some((d) => /\d{5}/.test(d.text))) {
      if (Date.now() > firstLine) {
        // What the listener saw, for whoever reads the failure.
        await listener.screenshot({ path: artifact('ai-live-bench-listener.png') });
        await host.screenshot({ path: artifact('ai-live-bench-host.png') });
        const w = JSON.stringify(await watched(listener), null, 2);
        writeFileSync(artifact('ai-live-bench-watched.json'), w);
        throw new Error(`no Spanish line in 60 s; sentences heard: ${recogniser.heard.size}`);
      }
      await sleep(250);
    }
    const cpuOn0 = listenerCpuSeconds();
    const onStart = Date.now();
    await sleep(ON_SECONDS * 1000);
    const onEnd = Date.now();
    const cpuOn = listenerCpuSeconds() - cpuOn0;
    // A sentence finished near the end is drawn a moment later.
    await sleep(3_000);
    const drawn = (await watched(listener)).drawn;

    // 3. Subtitles off again.
    await rooms.setCaptions(hostSecret, code, false);
    // Both walls hear of it through the room's metadata; the last lines take 6 s to expire.
    await sleep(10_000);
    const offAfter = await measureCpu(OFF_SECONDS / 2);

    // 4. AI Voice on, with subtitles, the listener hearing Spanish.
    await rooms.setCaptions(hostSecret, code, true);
    await rooms.setVoice(hostSecret, code, true);
    await chooseHearing(listener, 'Español');
    const voiceStart = Date.now();
    await sleep(VOICE_SECONDS * 1000);
    const voiceEnd = Date.now();
    await sleep(5_000);
    const w = await watched(listener);
    const loadEnd = loadAverage();

    // Captions: each sentence named in the on stretch, to the first drawing showing its number.
    const captionMs: number[] = [];
    let notDrawn = 0;
    for (const [n, at] of recogniser.heard) {
      if (at < onStart || at > onEnd) continue;
      const shown = drawn.find((d) => new RegExp(`\\b${n}\\b`).test(d.text));
      if (shown) captionMs.push(shown.at - at);
      else notDrawn += 1;
    }
    // A Spanish line holds no English word of the script: the translation, not the words heard.
    const englishLeft = drawn.filter((d) =>
      /\b(morning|everyone|week|screen|room|the)\b/i.test(d.text),
    ).length;

    // Voice: each piece announced in the voice stretch, to its sound starting.
    const voiceMs: number[] = [];
    let notPlayed = 0;
    for (const a of w.announced) {
      if (a.at < voiceStart || a.at > voiceEnd) continue;
      const s = w.started.find((p) => p.seq === a.seq);
      if (s) voiceMs.push(s.at - a.at);
      else notPlayed += 1;
    }

    const off = {
      cpuSeconds: offBefore.cpu + offAfter.cpu,
      seconds: offBefore.seconds + offAfter.seconds,
    };
    const onSeconds = (onEnd - onStart) / 1000;
    const offPercent = (off.cpuSeconds / off.seconds) * 100;
    const onPercent = (cpuOn / onSeconds) * 100;
    const report = {
      loadAverage: { start: loadStart, end: loadEnd },
      onSeconds: +onSeconds.toFixed(1),
      offSeconds: +off.seconds.toFixed(1),
      voiceSeconds: +((voiceEnd - voiceStart) / 1000).toFixed(1),
      captions: {
        lastWordNamedToSpanishLineDrawnMs: summary(captionMs),
        sentencesNotDrawn: notDrawn,
        drawingsWithEnglishWords: englishLeft,
      },
      voice: {
        announcedToFirstSampleMs: summary(voiceMs),
        announcedNotPlayed: notPlayed,
        startsByGraph: w.started.filter((s) => s.via === 'graph').length,
        startsByPlainPlayer: w.started.filter((s) => s.via === 'plain').length,
      },
      listenerChromiumCpu: {
        subtitlesOffPercentOfOneCore: +offPercent.toFixed(1),
        subtitlesOnPercentOfOneCore: +onPercent.toFixed(1),
        onOverOff: +(onPercent / offPercent).toFixed(2),
        offBeforePercent: +((offBefore.cpu / offBefore.seconds) * 100).toFixed(1),
        offAfterPercent: +((offAfter.cpu / offAfter.seconds) * 100).toFixed(1),
      },
    };
    const text = JSON.stringify(report, null, 2);
    writeFileSync(artifact('ai-live-bench.json'), text);
    writeFileSync(artifact('ai-live-bench-watched.json'), JSON.stringify(w, null, 2));
    console.log(text);
  } finally {
    await hostBrowser?.close();
    await listenerBrowser?.close();
    await site.close();
    await stack.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

await runScript(main);
