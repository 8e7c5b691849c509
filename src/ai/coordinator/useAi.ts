import { Track, type Room } from 'livekit-client';
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { AiController, type Ai } from './controller.ts';
import type { AiParts } from './parts.ts';
import { livekitAiRoom } from './room.ts';

export type { Ai } from './controller.ts';

/** The local microphone publication's track, re-read at every change of the call. */
function micTrackOf(room: Room | null): MediaStreamTrack | null {
  const track = room?.localParticipant.getTrackPublication(Track.Source.Microphone)?.track;
  return track?.mediaStreamTrack ?? null;
}

export interface AiCallInputs {
  room: Room | null;
  micOn: boolean;
}

/** The AI features of one call screen, for as long as the screen is shown. */
export function useAi(
  call: AiCallInputs,
  code: string,
  secret: string,
  locale: string,
  parts?: Partial<AiParts>,
): Ai {
  const [controller] = useState(() => new AiController(parts));
  const room = useMemo(() => (call.room ? livekitAiRoom(call.room) : null), [call.room]);
  // Read at every render (the screen draws at each raise of the call's version): the call
  // re-publishes the track on a device change.
  const micTrack = micTrackOf(call.room);
  useEffect(() => {
    controller.update({ room, code, secret, micTrack, micOn: call.micOn, locale });
  }, [controller, room, code, secret, micTrack, call.micOn, locale]);
  useEffect(() => () => controller.close(), [controller]);
  return useSyncExternalStore(controller.subscribe, controller.snapshot, controller.snapshot);
}
