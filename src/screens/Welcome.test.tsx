// @vitest-environment jsdom
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { fakeServices } from '../app/fakes.ts';
import { ServicesContext } from '../app/useServices.ts';
import { TEXTS } from '../lib/i18n.ts';
import { Welcome } from './Welcome.tsx';

const en = TEXTS.en;

function setup(note: string | null) {
  const fakes = fakeServices();
  const onSignIn = vi.fn();
  const onSetupScreen = vi.fn();
  const view = render(
    <ServicesContext.Provider value={fakes.services}>
      <Welcome t={en} note={note} onSignIn={onSignIn} onSetupScreen={onSetupScreen} />
    </ServicesContext.Provider>,
  );
  return { ...fakes, onSignIn, onSetupScreen, view, user: userEvent.setup() };
}

describe('Welcome', () => {
  it.each([
    ['without a note', null],
    ['with a note', en.revoked],
  ])('shows its elements in order %s', (_what, note) => {
    const { view } = setup(note);
    const panel = view.container.querySelector('.solo');
    const texts = Array.from(panel?.children ?? [], (el) => el.textContent);
    expect(texts).toEqual([
      en.appName.charAt(0) + en.appName,
      en.welcomeTitle,
      en.welcomeSub,
      ...(note ? [note] : []),
      en.signInCta,
      `${en.noAccount} ${en.createFree}`,
      en.setupScreen,
    ]);
    if (note) expect(screen.getByRole('alert')).toHaveTextContent(note);
    else expect(screen.queryByRole('alert')).toBeNull();
  });

  it('hands the two choices back and opens the sign-up page', async () => {
    const { onSignIn, onSetupScreen, device, user } = setup(null);
    await user.click(screen.getByRole('button', { name: en.signInCta }));
    expect(onSignIn).toHaveBeenCalledTimes(1);
    await user.click(screen.getByRole('button', { name: en.setupScreen }));
    expect(onSetupScreen).toHaveBeenCalledTimes(1);
    await user.click(screen.getByRole('button', { name: en.createFree }));
    expect(device.openCorvane).toHaveBeenCalledWith('/signup');
  });
});
