// The outside world as the screens see it: the room service client and the
// device layer. Screens take them from context so that a flow can be driven
// with fakes; the default is the real thing.
import { createContext, useContext } from 'react';
import { api, type Api } from '../lib/api.ts';
import * as device from '../lib/device.ts';

export type RoomApi = Pick<
  Api,
  'me' | 'personalMe' | 'heartbeat' | 'start' | 'join' | 'signOut' | 'signIn' | 'enrol'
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

export const ServicesContext = createContext<Services>(realServices);

export function useServices(): Services {
  return useContext(ServicesContext);
}
