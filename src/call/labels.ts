import type { Participant } from 'livekit-client';

/**
 * Up to two initials of a label: the first letter or digit of every word, upper-cased; "?" when
 * there is none. Leading punctuation is passed over, so the own tile "Atlas (This room)" gives
 * "AT" rather than "A(".
 */
export function initialsOf(label: string): string {
  const firsts = label
    .split(/\s+/)
    .map((word) => /[\p{L}\p{N}]/u.exec(word)?.[0] ?? '')
    .join('');
  const two = Array.from(firsts).slice(0, 2).join('').toUpperCase();
  return two || '?';
}

/**
 * What a tile is called: this screen's own tile carries the room's name and who "we" are here;
 * anyone else their name, or their identity when they gave none.
 */
export function labelOf(p: Participant, roomName: string, ownSuffix: string): string {
  if (p.isLocal) return `${roomName} (${ownSuffix})`;
  return p.name || p.identity;
}
