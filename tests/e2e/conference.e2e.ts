// A real browser in a call on the local conference server: its camera must reach another
// participant, although the server offers media only on 127.0.0.1.
import { readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { join } from 'node:path';
import { dispose } from '@livekit/rtc-node';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { participantOf } from '@corvane/rooms';
import {
  LivekitParticipant,
  enrolScreen,
  reasonName,
  signInAccount,
  startTestStack,
  type TestStack,
} from '../../services/src/testing/index.ts';
import { launchBrowser, ROOT } from './support/browser.ts';

let stack: TestStack;
let browser: Browser;
let site: Server;
let page = '';
const client = readFileSync(join(ROOT, 'node_modules/livekit-client/dist/livekit-client.esm.mjs'));

beforeAll(async () => {
  stack = await startTestStack();
  // A page that joins with the token in its address and publishes Chromium's fake devices.
  site = createServer((req, res) => {
    if (req.url === '/livekit-client.mjs') {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end(client);
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(`<!doctype html><script type="module">
      import { Room } from '/livekit-client.mjs';
      const q = new URLSearchParams(location.search);
      const room = new Room();
      room.on('disconnected', (reason) => (window.ended = reason));
      await room.connect(q.get('url'), q.get('token'));
      await room.localParticipant.enableCameraAndMicrophone();
      window.published = true;
    </script>`);
  });
  await new Promise<void>((res) => site.listen(0, '127.0.0.1', () => res()));
  page = `http://127.0.0.1:${(site.address() as { port: number }).port}/`;
  browser = await launchBrowser();
}, 120_000);

afterAll(async () => {
  await browser?.close();
  site?.close();
  await stack?.stop();
  await dispose();
});

it("a browser's camera reaches a Node participant, and ending the meeting ends the browser's call", async () => {
  const host = await signInAccount(stack);
  const code = await stack.api.start(host);
  const node = await LivekitParticipant.join((await stack.api.join(host, code)).video);
  const guest = await stack.api.join((await enrolScreen(stack)).secret, code);
  const tab = await browser.newPage();
  try {
    await tab.goto(
      `${page}?${new URLSearchParams({ url: guest.video.url, token: guest.video.token })}`,
    );
    await tab.waitForFunction(() => (window as { published?: boolean }).published === true, null, {
      timeout: 30_000,
    });
    const identity = participantOf(guest.participantToken);
    await expect
      .poll(() => node.videoFrames.get(identity) ?? 0, { timeout: 30_000 })
      .toBeGreaterThan(10);

    await stack.api.end(host, code);
    expect(reasonName(await node.disconnectReason)).toBe('ROOM_DELETED');
    // livekit-client's DisconnectReason.ROOM_DELETED
    await tab.waitForFunction(() => (window as { ended?: number }).ended === 5, null, {
      timeout: 15_000,
    });
  } finally {
    await tab.close();
    await node.leave();
  }
});
