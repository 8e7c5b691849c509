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
import { Enrol } from './Enrol.tsx';

const en = TEXTS.en;

function setup(t: Texts = en) {
  const fakes = fakeServices();
  // Stands in for the app flow, which stores the secret it is handed.
  const onDone = vi.fn(async (secret: string, stored: () => void) => {
    await fakes.device.setSecret(secret);
    stored();
  });
  const onBack = vi.fn();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <ServicesContext.Provider value={fakes.services}>{children}</ServicesContext.Provider>
  );
  render(<Enrol t={t} onDone={onDone} onBack={onBack} />, { wrapper });
  const box = screen.getByRole('textbox', { name: t.enrolCode });
  const submit = screen.getByRole('button', { name: t.enrolButton });
  return { ...fakes, onDone, onBack, box, submit, user: userEvent.setup() };
}

describe('the code box', () => {
  it('has the focus, the placeholder and the hint as its description', () => {
    const { box } = setup();
    expect(box).toHaveFocus();
    expect(box).toHaveAttribute('placeholder', 'XXXX-XXXX');
    expect(box).toHaveAccessibleDescription(en.enrolHint);
    expect(box).toHaveAttribute('autocomplete', 'off');
    expect(box).toHaveAttribute('spellcheck', 'false');
    expect(box).toHaveAttribute('autocapitalize', 'characters');
  });

  it.each([
    ['eight letters and digits in lower case', 'abcd2345', 'ABCD-2345'],
    ['five characters', 'abcde', 'ABCD-E'],
    ['four characters', 'abcd', 'ABCD'],
    ['a typed dash and spaces', 'ab-cd 23', 'ABCD-23'],
    ['more than eight', 'abcd2345xyz', 'ABCD-2345'],
    ['only symbols', '-- !', ''],
  ])('typing %s shows it tidied', async (_what, typed, shown) => {
    const { box, user } = setup();
    await user.type(box, typed);
    expect(box).toHaveValue(shown);
  });

  it('pasting a code with a space inside and more after it keeps the first eight', async () => {
    const { box, user } = setup();
    await user.click(box);
    await user.paste('  abcd 2345 thanks!');
    expect(box).toHaveValue('ABCD-2345');
  });

  it('deleting back to four characters removes the dash', async () => {
    const { box, user } = setup();
    await user.type(box, 'abcde');
    expect(box).toHaveValue('ABCD-E');
    await user.type(box, '{Backspace}');
    expect(box).toHaveValue('ABCD');
  });
});

describe('submitting', () => {
  it('is possible only with the whole form, and Enter follows the button', async () => {
    const { box, submit, api, user } = setup();
    await user.type(box, 'abcd234');
    expect(box).toHaveValue('ABCD-234');
    expect(submit).toBeDisabled();
    await user.type(box, '{Enter}');
    expect(api.enrol).not.toHaveBeenCalled();
    await user.type(box, '5');
    expect(submit).toBeEnabled();
    await user.type(box, '{Enter}');
    expect(api.enrol).toHaveBeenCalledTimes(1);
  });

  it.each(['abci2345', 'abco2345', 'ab0d2345', 'ab1d2345'])(
    'refuses %s with the hint and sends nothing',
    async (typed) => {
      const { box, submit, api, device, user } = setup();
      await user.type(box, typed);
      await user.click(submit);
      expect(screen.getByRole('alert')).toHaveTextContent(en.enrolHint);
      expect(api.enrol).not.toHaveBeenCalled();
      expect(device.installId).not.toHaveBeenCalled();
    },
  );

  it('sends the code as shown and hands the secret on to be stored', async () => {
    const { box, submit, api, device, onDone, user } = setup();
    await user.type(box, 'abcd2345');
    await user.click(submit);
    expect(api.enrol).toHaveBeenCalledWith({
      code: 'ABCD-2345',
      installId: 'install-0123456789abcdef',
      platform: 'linux',
      appVersion: '0.3.0',
    });
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(onDone).toHaveBeenCalledWith('S'.repeat(40), expect.any(Function));
    expect(device.stored).toBe('S'.repeat(40));
  });

  it('while busy disables only the submit button', async () => {
    const answer = deferred<{ deviceId: string; secret: string }>();
    const { box, submit, api, onBack, user } = setup();
    api.enrol.mockReturnValueOnce(answer.promise);
    await user.type(box, 'abcd2345');
    await user.click(submit);
    expect(submit).toBeDisabled();
    expect(box).toBeEnabled();
    await user.click(screen.getByRole('button', { name: en.backBtn }));
    expect(onBack).toHaveBeenCalled();
    answer.resolve({ deviceId: 'x', secret: 'S'.repeat(40) });
    await vi.waitFor(() => expect(submit).toBeEnabled());
  });
});

describe('failures', () => {
  const detail = offline().detail;
  it.each([
    ['no answer, in the screen language', TEXTS.de, offline(), TEXTS.de.noConnection, detail],
    [
      "the service's refusal",
      en,
      new ApiError(404, 'bad_code', 'This code is unknown or has expired.'),
      'This code is unknown or has expired.',
      null,
    ],
    [
      'a malformed answer',
      en,
      new ValidationError('EnrolResult', [{ path: 'secret', message: 'expected text' }]),
      'Invalid EnrolResult: secret: expected text',
      null,
    ],
  ])('%s', async (_what, t, failure, error, shownDetail) => {
    const { box, api, onDone, user } = setup(t);
    api.enrol.mockRejectedValueOnce(failure);
    await user.type(box, 'abcd2345');
    await user.type(box, '{Enter}');
    expect(screen.getByRole('alert')).toHaveTextContent(error);
    if (shownDetail) expect(screen.getByText(shownDetail)).toBeInTheDocument();
    else expect(document.querySelector('.detail')).toBeNull();
    expect(box).toHaveValue('ABCD-2345');
    expect(onDone).not.toHaveBeenCalled();
  });

  // A refused store fails the hand-over itself; an unreadable id stops before it.
  it.each([
    ['the secret cannot be stored', 'setSecret', 'invalid secret', 1],
    ['the installation id cannot be read', 'installId', 'no data folder', 0],
  ] as const)('%s', async (_what, op, text, handedOn) => {
    const { box, submit, device, onDone, user } = setup();
    device[op].mockRejectedValueOnce(text);
    await user.type(box, 'abcd2345');
    await user.click(submit);
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(onDone).toHaveBeenCalledTimes(handedOn);
    expect(device.stored).toBeNull();
    expect(submit).toBeEnabled();
  });

  it('keeps a secret the store refused, and "Try again" stores it without spending another code', async () => {
    const { box, submit, api, device, onDone, user } = setup();
    device.setSecret.mockRejectedValueOnce('the credential store did not answer within 30 s');
    await user.type(box, 'abcd2345');
    await user.click(submit);
    expect(screen.getByRole('alert')).toHaveTextContent('did not answer within 30 s');
    const retry = screen.getByRole('button', { name: en.errorRetry });
    expect(retry).toBeEnabled();
    expect(box).toHaveAttribute('readonly');
    await user.click(retry);
    expect(api.enrol).toHaveBeenCalledTimes(1);
    expect(device.setSecret).toHaveBeenCalledTimes(2);
    expect(device.stored).toBe('S'.repeat(40));
    expect(onDone).toHaveBeenCalledWith('S'.repeat(40), expect.any(Function));
    expect(box).not.toHaveAttribute('readonly');
    expect(screen.getByRole('button', { name: en.enrolButton })).toBeInTheDocument();
  });

  it('keeps the error line while the code is edited, until the next submission', async () => {
    const { box, submit, api, user } = setup();
    api.enrol.mockRejectedValueOnce(new ApiError(404, 'bad_code', 'Unknown code.'));
    await user.type(box, 'abcd2345');
    await user.click(submit);
    await user.type(box, '{Backspace}');
    expect(screen.getByRole('alert')).toHaveTextContent('Unknown code.');
    await user.type(box, '6');
    await user.click(submit);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

it('ends with the server line', () => {
  setup(TEXTS.tr);
  expect(screen.getByText('Sunucu 127.0.0.1:8787, v0.3.0')).toBeInTheDocument();
});
