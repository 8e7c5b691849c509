// The two things the speech client needs from the platform, behind small
// interfaces so that tests can drive time and the socket by hand.

import { realTimers, type Timers } from '../../lib/timers.ts';

export { realTimers, type Timers };

/** What the socket tells its owner. `message` gets text frames as strings. */
export interface SocketEvents {
  open(): void;
  message(data: unknown): void;
  error(): void;
  close(): void;
}

/** Encoded audio as the socket sends it. */
export type AudioBytes = Uint8Array<ArrayBuffer>;

/** An open or opening socket. `close` also silences every later event. */
export interface SpeechSocket {
  send(data: string | AudioBytes): void;
  close(): void;
}

/** Opens a WebSocket offering `protocols`, reporting to `on`; may throw at once. */
export type OpenSocket = (url: string, protocols: string[], on: SocketEvents) => SpeechSocket;

export const browserSocket: OpenSocket = (url, protocols, on) => {
  const ws = new WebSocket(url, protocols);
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => on.open();
  ws.onmessage = (event) => on.message(event.data);
  ws.onerror = () => on.error();
  ws.onclose = () => on.close();
  return {
    send: (data) => ws.send(data),
    close: () => {
      ws.onopen = ws.onmessage = ws.onerror = ws.onclose = null;
      ws.close();
    },
  };
};
