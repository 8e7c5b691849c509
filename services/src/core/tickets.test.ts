import { describe, expect, it } from 'vitest';
import { ENROL_CODE, MEET_CODE, participantOf } from '@corvane/rooms';
import {
  checkPassword,
  hashPassword,
  newEnrolCode,
  newMeetingCode,
  newToken,
  sameText,
} from './secrets.ts';
import {
  checkTicket,
  issueTicket,
  participantId,
  participantToken,
  TICKET_LIFETIME_MS,
} from './tickets.ts';

const KEY = 'k'.repeat(43);
const DOC = '3f2b8c1e-5d4a-4e6f-9a7b-0c1d2e3f4a5b';
const OTHER = '6a1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d';
const T0 = 1_800_000_000_000;

describe('board tickets', () => {
  const good = issueTicket(KEY, { document: DOC, participant: 'pabc', role: 'guest' }, T0);
  const [body, sig] = good.split('.') as [string, string];
  const flipped = sig.slice(0, -1) + (sig.endsWith('A') ? 'B' : 'A');

  it.each([
    ['a fresh ticket for this document', good, DOC, T0 + 1000, { ok: true }],
    ['one second before it runs out', good, DOC, T0 + TICKET_LIFETIME_MS - 1000, { ok: true }],
    ['an expired ticket', good, DOC, T0 + TICKET_LIFETIME_MS, { ok: false, reason: 'expired' }],
    ['a ticket for another document', good, OTHER, T0, { ok: false, reason: 'other-document' }],
    ['a forged signature', `${body}.${flipped}`, DOC, T0, { ok: false, reason: 'forged' }],
    [
      'a ticket signed with another key',
      issueTicket('x'.repeat(43), { document: DOC, participant: 'p', role: 'host' }, T0),
      DOC,
      T0,
      { ok: false, reason: 'forged' },
    ],
    ['no signature at all', body, DOC, T0, { ok: false, reason: 'malformed' }],
    ['an empty ticket', '', DOC, T0, { ok: false, reason: 'malformed' }],
  ])('%s', (_name, ticket, doc, now, want) => {
    expect(checkTicket(KEY, ticket, doc, now)).toMatchObject(want);
  });

  it('a body changed to claim the host role no longer matches its signature', () => {
    const claims = JSON.parse(Buffer.from(body, 'base64url').toString()) as Record<string, unknown>;
    const forged = Buffer.from(JSON.stringify({ ...claims, r: 'host' })).toString('base64url');
    expect(checkTicket(KEY, `${forged}.${sig}`, DOC, T0)).toEqual({ ok: false, reason: 'forged' });
  });

  it('carries participant and role', () => {
    const r = checkTicket(KEY, good, DOC, T0);
    expect(r.ok && r.claims).toMatchObject({ participant: 'pabc', role: 'guest', document: DOC });
  });

  it('participant ids are stable per meeting, differ across meetings, and lead the participant token', () => {
    const a = participantId(KEY, DOC, 'screen', 's1');
    expect(participantId(KEY, DOC, 'screen', 's1')).toBe(a);
    expect(participantId(KEY, OTHER, 'screen', 's1')).not.toBe(a);
    expect(participantId(KEY, DOC, 'account', 's1')).not.toBe(a);
    expect(a).not.toContain('.');
    expect(participantOf(participantToken(KEY, DOC, a))).toBe(a);
  });
});

describe('secrets and codes', () => {
  it('tokens suit the credential store: 40 to 64 characters of letters, digits, "-" and "_"', () => {
    for (let i = 0; i < 200; i++) expect(newToken()).toMatch(/^[A-Za-z0-9_-]{40,64}$/);
    expect(new Set(Array.from({ length: 50 }, () => newToken())).size).toBe(50);
  });

  it('screen codes read XXXX-XXXX and match ENROL_CODE', () => {
    for (let i = 0; i < 500; i++) {
      const code = newEnrolCode();
      expect(code).toMatch(/^[A-Z2-9]{4}-[A-Z2-9]{4}$/);
      expect(code).toMatch(ENROL_CODE);
    }
  });

  it('meeting codes match MEET_CODE and avoid l and o, which typed codes may not hold', () => {
    for (let i = 0; i < 500; i++) {
      const code = newMeetingCode();
      expect(code).toMatch(MEET_CODE);
      expect(code).not.toMatch(/[lo01]/);
    }
  });

  it.each([
    ['abc', 'abc', true],
    ['abc', 'abd', false],
    ['abc', 'abcd', false],
    ['', '', true],
  ])('sameText(%j, %j) is %s', (a, b, want) => {
    expect(sameText(a, b)).toBe(want);
  });

  it('passwords are stored salted and checked exactly', async () => {
    const h1 = await hashPassword('correct horse');
    const h2 = await hashPassword('correct horse');
    expect(h1).not.toBe(h2);
    expect(h1).not.toContain('correct');
    expect(await checkPassword('correct horse', h1)).toBe(true);
    expect(await checkPassword('correct horse ', h1)).toBe(false);
    expect(await checkPassword('correct horse', 'garbage')).toBe(false);
  });
});
