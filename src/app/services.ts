// The outside world as the screens see it: the room service client and the
// device layer. The default is the real thing; useServices hands them to
// screens so that a flow can be driven with fakes.
import { api, type Api } from '../lib/api.ts';
import * as device from '../lib/device.ts';

export type RoomApi = Pick<
  Api,
  'me' | 'personalMe' | 'heartbeat' | 'start' | 'join' | 'leave' | 'signOut' | 'signIn' | 'enrol'
>;

export interface Device {
  getSecret(): Promise<string | null>;
  setSecret(value: string): Promise<void>;
  clearSecret(): Promise<void>;
  installId(): Promise<string>;
  openCorvane(path: string): Promise<void>;
  setFullscreen(value: boolean): Promise<void>;
}

export interface Services {
  api: RoomApi;
  device: Device;
}

export const realServices: Services = { api, device };
