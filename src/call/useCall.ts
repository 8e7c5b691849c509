import { useEffect, useState, useSyncExternalStore } from 'react';
import { CallController, type Call, type RoomFactory, type VideoAccess } from './connection.ts';

export type { Call, CallState, ScreenShare, VideoAccess } from './connection.ts';

/**
 * The video part of a call for as long as its owner is shown. A new connection is made whenever
 * the url or the token changes; the old one is closed and whatever it reports later is ignored.
 */
export function useCall(video: VideoAccess | null | undefined, createRoom?: RoomFactory): Call {
  const [controller] = useState(() => new CallController(createRoom));
  const url = video?.url ?? '';
  const token = video?.token ?? '';
  useEffect(() => {
    controller.open({ url, token });
    return () => controller.close();
  }, [controller, url, token]);
  return useSyncExternalStore(controller.subscribe, controller.snapshot, controller.snapshot);
}
