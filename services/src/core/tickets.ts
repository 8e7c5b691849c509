import { createHmac } from 'node:crypto';
import { packParticipant } from '@corvane/rooms';
import { sameText } from './secrets.ts';

export type Role = 'host' | 'guest';

/** What a board ticket says: which document, who, in which role, until when. */
export interface TicketClaims {
  document: string;
  participant: string;
  role: Role;
  expiresAt: number;
}

export const TICKET_LIFETIME_MS = 2 * 60_000;

const sign = (key: string, body: string) =>
  createHmac('sha256', key).update(body).digest('base64url');

export function issueTicket(
  key: string,
  claims: Omit<TicketClaims, 'expiresAt'>,
  now: number,
): string {
  const body = Buffer.from(
    JSON.stringify({
      d: claims.document,
      p: claims.participant,
      r: claims.role,
      x: now + TICKET_LIFETIME_MS,
    }),
  ).toString('base64url');
  return `${body}.${sign(key, body)}`;
}

export type TicketCheck =
  | { ok: true; claims: TicketClaims }
  | { ok: false; reason: 'malformed' | 'forged' | 'expired' | 'other-document' };

/** Checks signature (in constant time), document and expiry, in that order. */
export function checkTicket(
  key: string,
  ticket: string,
  document: string,
  now: number,
): TicketCheck {
  const dot = ticket.indexOf('.');
  if (dot <= 0 || dot !== ticket.lastIndexOf('.')) return { ok: false, reason: 'malformed' };
  const body = ticket.slice(0, dot);
  if (!sameText(sign(key, body), ticket.slice(dot + 1))) return { ok: false, reason: 'forged' };
  let raw: unknown;
  try {
    raw = JSON.parse(Buffer.from(body, 'base64url').toString('utf8'));
  } catch {
    return { ok: false, reason: 'malformed' };
  }
  const r = raw as { d?: unknown; p?: unknown; r?: unknown; x?: unknown };
  if (
    typeof r.d !== 'string' ||
    typeof r.p !== 'string' ||
    (r.r !== 'host' && r.r !== 'guest') ||
    typeof r.x !== 'number'
  ) {
    return { ok: false, reason: 'malformed' };
  }
  if (r.d !== document) return { ok: false, reason: 'other-document' };
  if (r.x <= now) return { ok: false, reason: 'expired' };
  return { ok: true, claims: { document: r.d, participant: r.p, role: r.r, expiresAt: r.x } };
}

/** A participant's id in one meeting: stable for that meeting, unlinkable across meetings. */
export function participantId(
  key: string,
  meetingId: string,
  kind: string,
  subjectId: string,
): string {
  return (
    'p' +
    createHmac('sha256', key)
      .update(`${meetingId}|${kind}|${subjectId}`)
      .digest('base64url')
      .slice(0, 15)
  );
}

/** The participant id with its proof: the id is the board author id. */
export function participantToken(key: string, meetingId: string, pid: string): string {
  return packParticipant(pid, sign(key, `participant|${meetingId}|${pid}`));
}
