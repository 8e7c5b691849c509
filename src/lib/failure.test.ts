import { describe, expect, it } from 'vitest';
import { failureText } from './failure.ts';

describe('failureText', () => {
  it.each([
    [
      'plain text from the shell',
      'the credential store did not answer',
      'the credential store did not answer',
    ],
    ['an Error', new Error('boom'), 'boom'],
    ['an Error without a message', new TypeError(''), 'TypeError'],
    [
      'a DOMException-like object',
      { name: 'NotAllowedError', message: 'Permission denied' },
      'Permission denied',
    ],
    ['an object with only a name', { name: 'AbortError' }, 'AbortError'],
    ['a number', 42, '42'],
    ['nothing', undefined, 'undefined'],
  ])('%s', (_what, failure, text) => {
    expect(failureText(failure)).toBe(text);
  });
});
