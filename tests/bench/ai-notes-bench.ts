// Benchmark of AI Notes on a wall in a real call: what the wall sends to the speech service, how
// long a heard word takes to reach the others as a caption, and what the whole session costs the
// browser, with AI Notes and subtitles on against both off in the same call.
//
//   npx tsx tests/bench/ai-notes-bench.ts [seconds-on=60] [seconds-off=60]
//
// The wall's fake microphone speaks espeak-ng English in a loop, with a pause after every
// paragraph so sentences end. Off is measured before and after the on stretch (half each) so
// that a drift in the machine's load falls on both sides. The speech service runs in this
// process with the scripted recogniser, on the stack's default speech port, and each stream
// "hears" its own numbered words (s3w17: stream 3, word 17) so that every word is found again
// in the captions without doubt. It starts the local stack on its default ports (the built
// interface talks to those), so no other stack may run at the same time. It never fails on a
// number: it prints what it measured, and writes it to ai-notes-bench.json under the artifacts.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { RoomEvent } from '@livekit/rtc-node';
import { createRoomClient } from '@corvane/rooms';
import type { Page } from 'playwright-core';
import type { Token } from '../../services/src/speech/protocol.ts';
import type {
  RecognitionStream,
  Recogniser,
  RecogniserOutput,
} from '../../services/src/speech/recogniser.ts';
import { ScriptedRecogniser } from '../../services/src/speech/scripted.ts';
import { SPEECH_PATH, startSpeechService } from '../../services/src/speech/service.ts';
import type { StreamTrace } from '../../services/src/speech/stream.ts';
import { DEFAULT_PORTS, startStack } from '../../services/src/stack/stack.ts';
import { artifact, launchBrowser, serveInterface } from '../e2e/support/browser.ts';
import { enrolScreen, joinMeeting, openSignedIn, VideoParticipant } from '../e2e/support/call.ts';
import { descendants, processes } from '../e2e/support/procs.ts';
import { loadAverage, sleep, summary } from './figures.ts';
import { runScript } from '../e2e/support/script.ts';

const ON_SECONDS = Number(process.argv[2] ?? 60);
const OFF_SECONDS = Number(process.argv[3] ?? 60);

const SPEECH =
  'Good morning everyone, and thank you for coming in so early. ' +
  'Let us look at the plan for this week before the visitors arrive. ' +
  'The first item is the new wall screen in room three, which goes live on Thursday. ' +
  'The second item is the budget for the spring, and Anna will walk us through it.';
// Words a stream can hear; far more than a few minutes of speech needs.
const SCRIPT_WORDS = 3000;

/** CPU seconds so far of the Chromium processes under this one (the wall's browser). */
function chromiumCpuSeconds(): number {
  const all = processes();
  let seconds = 0;
  for (const pid of descendants(all, process.pid)) {
    const p = all.get(pid);
    if (p && /chrom/i.test(p.comm)) seconds += p.cpu;
  }
  return seconds;
}

/** When the recogniser first told of each word: the moment the audio that completed it was heard. */
interface Heard {
  at: number;
  stream: number;
  endMs: number;
}

/**
 * The scripted recogniser, one script per stream, noting when each word first leaves in a result.
 * The scripted recogniser names a word as soon as the decoded audio that completes it arrives,
 * so this is the service's side of the delay.
 */
class TimedRecogniser implements Recogniser {
  readonly name = 'scripted, timed';
  readonly heard = new Map<string, Heard>();
  /** When each stream was configured, by stream number. */
  readonly opened: number[] = [];

  open(config: Parameters<Recogniser['open']>[0], output: RecogniserOutput): RecognitionStream {
    const stream = this.opened.length;
    this.opened.push(Date.now());
    const words = Array.from({ length: SCRIPT_WORDS }, (_, i) => `s${stream}w${i}`).join(' ');
    return new ScriptedRecogniser({ text: words }).open(config, {
      tokens: (tokens: Token[]) => {
        const at = Date.now();
        for (const t of tokens) {
          const word = t.text.trim();
          if (t.end_ms !== undefined && !this.heard.has(word))
            this.heard.set(word, { at, stream, endMs: t.end_ms });
        }
        output.tokens(tokens);
      },
      fail: (message) => output.fail(message),
    });
  }
}

interface PageSpeech {
  /** Every recorder started in the page, with the time of its start() call (this machine's clock). */
  recorders: { startAt: number; bitsPerSecond: number; mimeType: string }[];
  recordedBytes: number;
  pieces: number;
  sentBytes: number;
  sends: number;
  /** The socket's bufferedAmount just before each audio send: what the page still held. */
  maxBufferedBytes: number;
}

/** Counts, inside the page, what the recorders made and what went into the speech socket. */
function watchSpeechInPage(speechPath: string) {
  const s: PageSpeech = {
    recorders: [],
    recordedBytes: 0,
    pieces: 0,
    sentBytes: 0,
    sends: 0,
    maxBufferedBytes: 0,
  };
  (window as unknown as { __speech: PageSpeech }).__speech = s;
  const start = MediaRecorder.prototype.start;
  MediaRecorder.prototype.start = function (this: MediaRecorder, slice?: number) {
    s.recorders.push({
      startAt: Date.now(),
      bitsPerSecond: this.audioBitsPerSecond,
      mimeType: this.mimeType,
    });
    this.addEventListener('dataavailable', (e) => {
      s.pieces += 1;
      s.recordedBytes += e.data.size;
    });
    start.call(this, slice);
  };
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (this: WebSocket, data: Parameters<WebSocket['send']>[0]) {
    if (new URL(this.url).pathname === speechPath && typeof data !== 'string') {
      const size = data instanceof Blob ? data.size : data.byteLength;
      if (size > 0) {
        s.maxBufferedBytes = Math.max(s.maxBufferedBytes, this.bufferedAmount);
        s.sends += 1;
        s.sentBytes += size;
      }
    }
    send.call(this, data);
  };
}

const pageSpeech = (page: Page) =>
  page.evaluate(() => (window as unknown as { __speech: PageSpeech }).__speech);

const streamBytes = (t: StreamTrace) => t.audioSizes.reduce((a, b) => a + b, 0);

async function main() {
  const loadStart = loadAverage();
  const dir = mkdtempSync(join(tmpdir(), 'corvane-ai-notes-bench-'));
  const spoken = join(dir, 'spoken.wav');
  const wav = join(dir, 'speech.wav');
  execFileSync('espeak-ng', ['-v', 'en', '-s', '150', '-g', '12', '-w', spoken, SPEECH]);
  // The pause is longer than any end-of-utterance delay, so every loop ends a sentence.
  execFileSync('ffmpeg', ['-v', 'error', '-i', spoken, '-af', 'apad=pad_dur=3', wav]);
  const speechSeconds = Number(
    execFileSync('ffprobe', [
      '-v',
      'error',
      '-show_entries',
      'format=duration',
      '-of',
      'csv=p=0',
      wav,
    ])
      .toString()
      .trim(),
  );

  // Our own speech service, traced, where the stack's keys send the wall.
  const speechWsUrl = `ws://127.0.0.1:${DEFAULT_PORTS.speech}${SPEECH_PATH}`;
  const stack = await startStack({ dataDir: join(dir, 'stack'), speechWsUrl });
  const recogniser = new TimedRecogniser();
  const speech = await startSpeechService({
    keys: stack.speechKeys,
    recogniser,
    port: DEFAULT_PORTS.speech,
    trace: true,
  });
  stack.speech.wsUrl = speech.wsUrl;
  stack.speech.apiDomain = speech.apiUrl;
  const site = await serveInterface();
  const browser = await launchBrowser({ args: [`--use-file-for-fake-audio-capture=${wav}`] });
  const listener = new VideoParticipant();
  try {
    const secret = await enrolScreen(stack.apiBase, () => stack.admin.mintCode());
    const { context, page } = await openSignedIn(browser, site.url, secret);
    await context.addInitScript(watchSpeechInPage, SPEECH_PATH);
    await page.reload();
    const before = new Set(stack.admin.meetings().map((m) => m.code));
    await page.getByRole('button', { name: 'Start a meeting now' }).click();
    await page.locator('.call[data-state="connected"]').waitFor({ timeout: 30_000 });
    const code = stack.admin.meetings().find((m) => !before.has(m.code))!.code;

    // Another participant of the call reads the captions as every other screen would.
    const seen = new Map<string, number>();
    let captionMessages = 0;
    const other = await enrolScreen(stack.apiBase, () => stack.admin.mintCode());
    await listener.connect(await joinMeeting(stack.apiBase, other, code));
    listener.room.on(RoomEvent.DataReceived, (payload, _from, _kind, topic) => {
      if (topic !== 'captions') return;
      const at = Date.now();
      captionMessages += 1;
      const { o } = JSON.parse(new TextDecoder().decode(payload)) as { o: string };
      for (const word of o.split(' ')) if (!seen.has(word)) seen.set(word, at);
    });
    // The call's own start-up (subscriptions, first key frames) is not the session's doing.
    await page.waitForTimeout(10_000);

    const measureCpu = async (seconds: number) => {
      const cpu0 = chromiumCpuSeconds();
      const t0 = Date.now();
      await sleep(seconds * 1000);
      return { cpu: chromiumCpuSeconds() - cpu0, seconds: (Date.now() - t0) / 1000 };
    };

    // 1. Off, before.
    const offBefore = await measureCpu(OFF_SECONDS / 2);

    // 2. On: AI Notes and subtitles, switched by the host as the dock would.
    const rooms = createRoomClient(stack.apiBase);
    await rooms.setNotes(secret, code, true);
    await rooms.setCaptions(secret, code, true);
    const until = async (what: string, ok: () => boolean, ms = 60_000) => {
      const end = Date.now() + ms;
      while (!ok()) {
        if (Date.now() > end) throw new Error(`no ${what} in ${ms / 1000} s`);
        await sleep(100);
      }
    };
    await until('caption', () => captionMessages > 0);
    // Switching subtitles on after AI Notes may start the stream anew; measure the one that stays.
    await sleep(5_000);
    const streams = speech.trace.filter((t) => t.accepted);
    const measured = streams.at(-1)!;
    const measuredIndex = recogniser.opened.length - 1;
    if (measured.closed) throw new Error('the speech stream closed before the measurement');

    const samples: { at: number; bytes: number }[] = [];
    const sample = () =>
      samples.push({
        at: Date.now(),
        bytes: streamBytes(measured),
      });
    const page0 = await pageSpeech(page);
    sample();
    const cpuOn0 = chromiumCpuSeconds();
    const onStart = Date.now();
    const timer = setInterval(sample, 1000);
    await sleep(ON_SECONDS * 1000);
    clearInterval(timer);
    sample();
    const onEnd = Date.now();
    const cpuOn = chromiumCpuSeconds() - cpuOn0;
    const page1 = await pageSpeech(page);
    const streamsDuring = speech.trace.filter((t) => t.accepted).length - streams.length;
    // Words heard near the end get their captions a moment later.
    await sleep(2_000);

    // 3. Off again, once the session is over.
    await rooms.setNotes(secret, code, false);
    await rooms.setCaptions(secret, code, false);
    await until('end of the speech stream', () => measured.closed, 30_000);
    await sleep(3_000);
    const offAfter = await measureCpu(OFF_SECONDS / 2);
    const loadEnd = loadAverage();

    // Bytes the service received, against the time they took.
    const onSeconds = (onEnd - onStart) / 1000;
    const first = samples[0]!;
    const last = samples.at(-1)!;
    const received = last.bytes - first.bytes;
    const perTenSeconds: number[] = [];
    for (let i = 10; i < samples.length; i += 10) {
      const a = samples[i - 10]!;
      const b = samples[i]!;
      // Bits per millisecond are kilobits per second.
      perTenSeconds.push(+(((b.bytes - a.bytes) * 8) / (b.at - a.at)).toFixed(1));
    }
    const opened = recogniser.opened[measuredIndex]!;

    // Word delays in the on stretch, on the measured stream only.
    const service: number[] = [];
    const spokenToCaption: number[] = [];
    // Each stream gets a fresh recorder, started before its socket opens, and its decoded audio
    // starts at the recorder's first sample: the recorder's start plus a word's end_ms is when
    // the word was spoken, to within the tens of ms the first sample comes after start().
    const recorder = page1.recorders.filter((r) => r.startAt <= opened).at(-1);
    // How long after it was spoken the service heard each word, in the order spoken: audio held
    // back in the page (or a decoder falling behind) makes this grow over the stretch.
    const spokenToHeard: number[] = [];
    let missing = 0;
    for (const [word, h] of recogniser.heard) {
      if (h.stream !== measuredIndex || h.at < onStart || h.at > onEnd) continue;
      if (recorder) spokenToHeard.push(h.at - (recorder.startAt + h.endMs));
      const shown = seen.get(word);
      if (shown === undefined) {
        missing += 1;
        continue;
      }
      service.push(shown - h.at);
      if (recorder) spokenToCaption.push(shown - (recorder.startAt + h.endMs));
    }

    const off = {
      cpuSeconds: offBefore.cpu + offAfter.cpu,
      seconds: offBefore.seconds + offAfter.seconds,
    };
    const offPercent = (off.cpuSeconds / off.seconds) * 100;
    const onPercent = (cpuOn / onSeconds) * 100;
    const report = {
      loadAverage: { start: loadStart, end: loadEnd },
      speechLoopSeconds: +speechSeconds.toFixed(1),
      onSeconds: +onSeconds.toFixed(1),
      offSeconds: +off.seconds.toFixed(1),
      audio: {
        recorderMimeType: recorder?.mimeType ?? null,
        recorderBitsPerSecond: recorder?.bitsPerSecond ?? null,
        receivedKbitPerSecond: +((received * 8) / onSeconds / 1000).toFixed(1),
        receivedBytesPerSecond: Math.round(received / onSeconds),
        kbitPerSecondPerTenSeconds: perTenSeconds,
        pageRecordedBytes: page1.recordedBytes - page0.recordedBytes,
        pageSentBytes: page1.sentBytes - page0.sentBytes,
        serviceReceivedBytes: received,
        piecesPerSecond: +((page1.pieces - page0.pieces) / onSeconds).toFixed(2),
        maxSocketBufferedBytes: page1.maxBufferedBytes,
        spokenToHeardMs: {
          ...summary(spokenToHeard),
          first10p50: summary(spokenToHeard.slice(0, 10)).p50,
          last10p50: summary(spokenToHeard.slice(-10)).p50,
        },
        streamsOpenedWhileMeasuring: streamsDuring,
      },
      captionDelayMs: {
        heardAtServiceToCaptionAtParticipant: summary(service),
        spokenToCaptionEstimate: summary(spokenToCaption),
        wordsWithoutCaption: missing,
      },
      chromiumCpu: {
        offPercentOfOneCore: +offPercent.toFixed(1),
        onPercentOfOneCore: +onPercent.toFixed(1),
        onOverOff: +(onPercent / offPercent).toFixed(2),
        offBeforePercent: +((offBefore.cpu / offBefore.seconds) * 100).toFixed(1),
        offAfterPercent: +((offAfter.cpu / offAfter.seconds) * 100).toFixed(1),
      },
    };
    const text = JSON.stringify(report, null, 2);
    writeFileSync(artifact('ai-notes-bench.json'), text);
    console.log(text);
  } finally {
    await listener.leave().catch(() => {});
    await browser.close();
    await site.close();
    await speech.close();
    await stack.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

await runScript(main);
