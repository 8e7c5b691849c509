// @vitest-environment jsdom
import { ValidationError } from '@corvane/rooms';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { deferred, fakeServices, offline } from '../app/fakes.ts';
import { ServicesContext } from '../app/useServices.ts';
import { ApiError } from '../lib/api.ts';
import { TEXTS, type Texts } from '../lib/i18n.ts';
import { SignIn } from './SignIn.tsx';

const en = TEXTS.en;
const CREDENTIAL = `acct:${'t'.repeat(40)}`;

function setup(t: Texts = en, note: string | null = null) {
  const fakes = fakeServices();
  const onDone = vi.fn(async (_credential: string) => {});
  const onBack = vi.fn();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <ServicesContext.Provider value={fakes.services}>{children}</ServicesContext.Provider>
  );
  render(<SignIn t={t} note={note} onDone={onDone} onBack={onBack} />, { wrapper });
  return {
    ...fakes,
    onDone,
    onBack,
    email: screen.getByLabelText(t.email),
    password: screen.getByLabelText(t.password),
    submit: screen.getByRole('button', { name: t.signInButton }),
    user: userEvent.setup(),
  };
}

it('opens with the e-mail field focused, without spell-checking, and the server line', () => {
  const { email, password } = setup();
  expect(email).toHaveFocus();
  expect(email).toHaveAttribute('type', 'email');
  expect(email).toHaveAttribute('spellcheck', 'false');
  expect(password).toHaveAttribute('type', 'password');
  expect(screen.getByText('Server 127.0.0.1:8787, v0.3.0')).toBeInTheDocument();
});

describe('the submit button', () => {
  it.each([
    ['', 'pw', false],
    ['   ', 'pw', false],
    ['ada@example.com', '', false],
    ['ada@example.com', ' ', true],
    ['not an address', 'pw', true],
  ])('with e-mail %j and password %j is enabled: %s', async (typedEmail, typedPassword, on) => {
    const { email, password, submit, api, user } = setup();
    if (typedEmail) await user.type(email, typedEmail);
    if (typedPassword) await user.type(password, typedPassword);
    expect(submit).toHaveProperty('disabled', !on);
    await user.type(password, '{Enter}');
    if (!on) expect(api.signIn).not.toHaveBeenCalled();
  });
});

describe('signing in', () => {
  it('sends the e-mail trimmed and the password as typed, then hands the credential on', async () => {
    const { email, password, api, onDone, user } = setup();
    await user.type(email, '  ada@example.com  ');
    await user.type(password, ' secret pw ');
    await user.type(password, '{Enter}');
    expect(api.signIn).toHaveBeenCalledWith({
      email: 'ada@example.com',
      password: ' secret pw ',
      platform: 'linux',
      appVersion: '0.3.0',
    });
    expect(onDone).toHaveBeenCalledWith(CREDENTIAL);
  });

  it.each(['ada', 'ada@', '@example.com', 'ada@exa mple.com', 'ada@example..com'])(
    'does not send %j and marks the field',
    async (typed) => {
      const { email, password, submit, api, user } = setup();
      await user.type(email, typed);
      await user.type(password, 'pw');
      await user.click(submit);
      expect(api.signIn).not.toHaveBeenCalled();
      expect(email).toHaveAttribute('aria-invalid', 'true');
      expect(email).toHaveFocus();
      await user.type(email, 'x');
      expect(email).not.toHaveAttribute('aria-invalid');
    },
  );

  it('while busy disables only the submit button', async () => {
    const answer = deferred<string>();
    const { email, password, submit, api, device, onBack, user } = setup();
    api.signIn.mockReturnValueOnce(answer.promise);
    await user.type(email, 'ada@example.com');
    await user.type(password, 'pw');
    await user.click(submit);
    expect(submit).toBeDisabled();
    expect(email).toBeEnabled();
    expect(password).toBeEnabled();
    await user.click(screen.getByRole('button', { name: en.forgot }));
    expect(device.openCorvane).toHaveBeenCalledWith('/forgot');
    await user.click(screen.getByRole('button', { name: en.backBtn }));
    expect(onBack).toHaveBeenCalled();
    answer.resolve(CREDENTIAL);
    await vi.waitFor(() => expect(submit).toBeEnabled());
  });
});

describe('failures', () => {
  it.each([
    ['no answer, in the screen language', TEXTS.tr, offline(), TEXTS.tr.noConnection, true],
    [
      "the service's refusal",
      en,
      new ApiError(401, 'bad_credentials', 'Wrong e-mail or password.'),
      'Wrong e-mail or password.',
      false,
    ],
    [
      'a malformed answer',
      en,
      new ValidationError('SignInResult', [{ path: 'token', message: 'too short' }]),
      'Invalid SignInResult: token: too short',
      false,
    ],
  ])('%s', async (_what, t, failure, error, withDetail) => {
    const { email, password, submit, api, onDone, user } = setup(t);
    api.signIn.mockRejectedValueOnce(failure);
    await user.type(email, 'ada@example.com');
    await user.type(password, 'pw');
    await user.click(submit);
    expect(screen.getByRole('alert')).toHaveTextContent(error);
    const detail = document.querySelector('.detail');
    if (withDetail) expect(detail).toHaveTextContent(offline().detail ?? '');
    else expect(detail).toBeNull();
    expect(email).toHaveValue('ada@example.com');
    expect(password).toHaveValue('pw');
    expect(onDone).not.toHaveBeenCalled();
  });

  it('shows a failure of the hand-over (the credential could not be stored)', async () => {
    const { email, password, submit, onDone, user } = setup();
    onDone.mockRejectedValueOnce('invalid secret');
    await user.type(email, 'ada@example.com');
    await user.type(password, 'pw');
    await user.click(submit);
    expect(screen.getByRole('alert')).toHaveTextContent('invalid secret');
    expect(submit).toBeEnabled();
  });

  it("shows the app flow's note, and its own failure in place of it", async () => {
    const { email, password, submit, api, user } = setup(en, 'Profile could not be loaded.');
    expect(screen.getByRole('alert')).toHaveTextContent('Profile could not be loaded.');
    api.signIn.mockRejectedValueOnce(new ApiError(401, 'x', 'Wrong password.'));
    await user.type(email, 'ada@example.com');
    await user.type(password, 'pw');
    await user.click(submit);
    expect(screen.getByRole('alert')).toHaveTextContent('Wrong password.');
  });
});
