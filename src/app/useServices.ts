// Screens take the services from context, so that tests can put fakes in.
import { createContext, useContext } from 'react';
import { realServices, type Services } from './services.ts';

export const ServicesContext = createContext<Services>(realServices);

export function useServices(): Services {
  return useContext(ServicesContext);
}
