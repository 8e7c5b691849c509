// The little of a conference room the AI features use, so that the
// coordinator can be driven by a stand-in in tests.
import { RoomEvent, type Room } from 'livekit-client';
import type { Sender } from '../subtitles/message.ts';

export type DataListener = (
  payload: Uint8Array,
  sender: Sender | undefined,
  topic: string | undefined,
) => void;

export interface AiRoom {
  /** To every participant; lossy data may be dropped under load, reliable data is not. */
  publish(topic: string, payload: Uint8Array, reliable: boolean): Promise<void>;
  onData(listener: DataListener): () => void;
  /** The host switched something: the room's metadata changed. */
  onMetadata(listener: () => void): () => void;
}

export function livekitAiRoom(room: Room): AiRoom {
  return {
    publish: (topic, payload, reliable) =>
      // The client wants its own ArrayBuffer-backed copy; payloads are small.
      room.localParticipant.publishData(new Uint8Array(payload), { topic, reliable }),
    onData(listener) {
      const handler = (
        payload: Uint8Array,
        participant?: Sender,
        _kind?: unknown,
        topic?: string,
      ) => listener(payload, participant, topic);
      room.on(RoomEvent.DataReceived, handler);
      return () => room.off(RoomEvent.DataReceived, handler);
    },
    onMetadata(listener) {
      room.on(RoomEvent.RoomMetadataChanged, listener);
      return () => room.off(RoomEvent.RoomMetadataChanged, listener);
    },
  };
}
