import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App.tsx';
import { systemLanguage } from './app/flow.ts';
import { Fault } from './components/Fault.tsx';
import { TEXTS, langOf } from './lib/i18n.ts';
// One style sheet for every screen. The call wall's rules stand first, as they always have: the
// later of two equally specific rules wins, and the call screen's code comes later, on its own.
import './call/call.css';
import './ai/wall/wall.css';
import 'virtual:shades.css';
import './styles.css';

// Above the app no profile is known, so a fault here speaks the system's language. Trying again
// starts the app afresh from the stored credential, as a new window would.
const t = TEXTS[langOf(systemLanguage())];

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Fault message={t.appFault} retry={t.errorRetry}>
        <App />
      </Fault>
    </StrictMode>,
  );
}
