import { describe, expect, it } from 'vitest';
import { packParticipant, participantOf } from './participant.ts';

describe('participant token', () => {
  it.each([
    { token: 'author1.rest-of-token', id: 'author1' },
    { token: 'a.b.c', id: 'a' },
    { token: 'no-dot-at-all', id: 'no-dot-at-all' },
    { token: '.proof-only', id: '' },
    { token: '', id: '' },
  ])('$token carries $id', ({ token, id }) => {
    expect(participantOf(token)).toBe(id);
  });

  it.each([
    ['Xy3_-k9', 'c2lnbmVk'],
    ['p', ''],
  ])('the id %s packed with proof %j reads back', (id, proof) => {
    expect(participantOf(packParticipant(id, proof))).toBe(id);
  });
});
