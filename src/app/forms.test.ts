import { ValidationError } from '@corvane/rooms';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { ApiError } from '../lib/api.ts';
import { formFailure, isEmail, isEnrolCode, serverLine, tidyCode } from './forms.ts';
import { asRoom, leavingNote, updateFrom, ZERO } from './flow.ts';
import { samplePersonalMe } from '@corvane/rooms/fixtures';

describe('tidyCode', () => {
  it.each([
    ['', ''],
    ['abcd', 'ABCD'],
    ['abcde', 'ABCD-E'],
    ['abcd2345', 'ABCD-2345'],
    ['ABCD-', 'ABCD'],
    ['ABCD-2', 'ABCD-2'],
    ['abcd 2345 and more', 'ABCD-2345'],
    ['  ab-cd-23-45  ', 'ABCD-2345'],
    ['ab!@#cd$%^2345', 'ABCD-2345'],
    ['io01IO01', 'IO01-IO01'],
    // upper-casing comes first: the dotless ı becomes I, ß becomes SS
    ['çşğüöı', 'I'],
    ['straße', 'STRA-SSE'],
    ['ÄBCD', 'BCD'],
    ['abcdefghijkl', 'ABCD-EFGH'],
  ])('%j shows %j', (typed, shown) => {
    expect(tidyCode(typed)).toBe(shown);
  });

  it('never breaks on anything typed or pasted', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'binary', maxLength: 40 }), (typed) => {
        const shown = tidyCode(typed);
        expect(shown).toMatch(/^([A-Z0-9]{0,4}|[A-Z0-9]{4}-[A-Z0-9]{1,4})$/);
        expect(tidyCode(shown)).toBe(shown);
      }),
    );
  });

  it('is stable: tidying what it shows changes nothing', () => {
    for (const typed of ['abcd2345', 'ab', 'abc d e', 'x'.repeat(30)]) {
      const once = tidyCode(typed);
      expect(tidyCode(once)).toBe(once);
      expect(once.length).toBeLessThanOrEqual(9);
    }
  });
});

describe('isEnrolCode', () => {
  it.each([
    ['ABCD-2345', true],
    ['ABCD2345', true],
    ['abcd-2345', true],
    ['ABCI-2345', false],
    ['ABCO-2345', false],
    ['AB1D-2345', false],
    ['AB0D-2345', false],
    ['ABCD 2345', false],
    ['ABCD-234', false],
  ])('%s: %s', (code, ok) => {
    expect(isEnrolCode(code)).toBe(ok);
  });
});

describe('isEmail', () => {
  it.each([
    ['ada@example.com', true],
    ['a.b+c@sub.example.co', true],
    ['ada@localhost', true],
    ["o'neil@example.com", true],
    ['ada', false],
    ['ada@', false],
    ['@example.com', false],
    ['ada@@example.com', false],
    ['ada@example..com', false],
    ['ada@-example.com', false],
    ['ada @example.com', false],
    ['ada@exam_ple.com', false],
  ])('%s: %s', (text, ok) => {
    expect(isEmail(text)).toBe(ok);
  });
});

describe('serverLine', () => {
  it.each([
    ['http://127.0.0.1:8787', 'Server 127.0.0.1:8787, v0.3.0'],
    ['https://rooms.example.com', 'Server rooms.example.com, v0.3.0'],
    ['rooms.example.com', 'Server rooms.example.com, v0.3.0'],
  ])('%s', (apiBase, line) => {
    expect(serverLine('Server', apiBase, '0.3.0')).toBe(line);
  });

  it('names this build by default', () => {
    expect(serverLine('Sunucu')).toBe('Sunucu 127.0.0.1:8787, v0.3.0');
  });
});

describe('formFailure', () => {
  const detail = 'TypeError: Failed to fetch \u2014 http://127.0.0.1:8787/v1/me/sign-in';
  it.each([
    [
      'no answer',
      new ApiError(0, 'offline', 'No connection…', detail),
      { error: 'NO CONNECTION', detail },
    ],
    [
      'a refusal',
      new ApiError(403, 'bad_code', 'This code has expired.'),
      { error: 'This code has expired.' },
    ],
    [
      'a malformed answer',
      new ValidationError('EnrolResult', [{ path: 'secret', message: 'expected text' }]),
      { error: 'Invalid EnrolResult: secret: expected text' },
    ],
    ['a store failure', 'invalid secret', { error: 'invalid secret' }],
  ])('%s', (_what, failure, lines) => {
    expect(formFailure(failure, 'NO CONNECTION')).toEqual(lines);
  });
});

describe('flow pieces', () => {
  it('shows a person as a room', () => {
    const p = samplePersonalMe();
    expect(asRoom(p, 'Asia/Tokyo')).toEqual({
      device: { id: ZERO },
      room: { id: ZERO, name: 'Ada Demir', address: '', timezone: 'Asia/Tokyo', locale: 'tr' },
      company: { name: 'Demir Studio' },
      limits: { screens: 0, screensUsed: 0, minutesPerScreen: 600, minutesUsed: 40 },
      meetings: p.meetings,
      services: p.services,
    });
  });

  it.each([
    [null, null],
    ['', null],
    ['0.3.0', null],
    ['0.4.0', '0.4.0'],
    ['0.2.9', '0.2.9'],
  ])('latest version %j offers %j', (latest, offered) => {
    expect(updateFrom(latest, '0.3.0')).toBe(offered);
  });

  it.each([
    [null, null, null],
    ['Sign in', null, 'Sign in'],
    [null, 'store locked', 'store locked'],
    ['Sign in', 'store locked', 'Sign in store locked'],
  ])('note %j with delete failure %j', (note, failure, shown) => {
    expect(leavingNote(note, failure)).toBe(shown);
  });
});
