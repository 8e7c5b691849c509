import { useEffect, useState, useSyncExternalStore } from 'react';
import { AppController, type AppState, type Timers } from './controller.ts';
import type { Services } from './services.ts';

export type { AppState, Phase } from './controller.ts';

/** The app flow for as long as its owner is shown: started once, its timers stopped when it goes. */
export function useApp(services: Services, timers?: Timers): [AppState, AppController] {
  const [app] = useState(() => new AppController(services, timers));
  useEffect(() => {
    app.run();
    return () => app.stop();
  }, [app]);
  const state = useSyncExternalStore(app.subscribe, app.snapshot, app.snapshot);

  // Assistive technology reads the page in the language of its texts.
  useEffect(() => {
    document.documentElement.lang = state.lang;
  }, [state.lang]);

  return [state, app];
}
