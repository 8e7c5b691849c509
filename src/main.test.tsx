// @vitest-environment jsdom
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { TEXTS } from './lib/i18n.ts';

const app = vi.hoisted(() => ({ broken: true }));

vi.mock('./App.tsx', () => ({
  App: () => {
    if (app.broken) throw new Error('a bad record somewhere in the app');
    return <p>the app</p>;
  },
}));

afterEach(() => {
  vi.restoreAllMocks();
});

it('a fault anywhere in the app shows a message in the system language instead of a blank window; trying again starts the app afresh', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(navigator, 'language', 'get').mockReturnValue('de-DE');
  document.body.innerHTML = '<div id="root"></div>';
  await act(async () => {
    await import('./main.tsx');
  });
  expect(screen.getByRole('alert')).toHaveTextContent(TEXTS.de.appFault);

  app.broken = false;
  act(() => {
    fireEvent.click(screen.getByRole('button', { name: TEXTS.de.errorRetry }));
  });
  expect(screen.queryByRole('alert')).toBeNull();
  expect(screen.getByText('the app')).toBeInTheDocument();
});
