// A join answer's participant token is "<participant id>.<proof>". The id is
// what a participant writes into the board as its author and what the call
// knows it by; only the room service can make the proof.

const SEPARATOR = '.';

/** The token the room service hands out for a participant id and the proof it signed. */
export function packParticipant(participant: string, proof: string): string {
  return `${participant}${SEPARATOR}${proof}`;
}

/** The participant id a token carries: everything before its first "."; all of it without one. */
export function participantOf(participantToken: string): string {
  const dot = participantToken.indexOf(SEPARATOR);
  return dot < 0 ? participantToken : participantToken.slice(0, dot);
}
