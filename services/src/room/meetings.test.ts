// A meeting's life as its participants see it: start, join, board ticket and lock, leave, end.
import { TokenVerifier } from 'livekit-server-sdk';
import { describe, expect, it } from 'vitest';
import { participantOf } from '@corvane/rooms';
import { DEMO_ACCOUNTS } from '../core/demo.ts';
import { checkTicket } from '../core/tickets.ts';
import { BoardClient } from '../testing/board.ts';
import { KEYS, LK, refusal, startRoomService } from '../testing/room-service.ts';

const t = startRoomService();

describe('meetings', () => {
  it('the starter hosts; others join as guests with their own board identity', async () => {
    const host = await t.newScreen('Atlas');
    const guest = await t.api.signIn(DEMO_ACCOUNTS[0]!.email, 'corvane-demo');
    const code = await t.api.start(host);
    expect((await t.api.me(host)).meetings.find((m) => m.code === code)).toMatchObject({
      state: 'live',
    });

    const h = await t.api.join(host, code);
    const g = await t.api.join(guest, code);
    expect([h.role, g.role]).toEqual(['host', 'guest']);
    expect(h.title).toBe('Meeting in Atlas');
    expect(h.joinUrl).toBe(`http://127.0.0.1:8787/meet/${code}`);
    expect(h.board.document).toBe(g.board.document);
    expect(h.board.url).toBe(t.board.url);

    for (const [j, role] of [
      [h, 'host'],
      [g, 'guest'],
    ] as const) {
      const author = participantOf(j.participantToken);
      const ticket = checkTicket(KEYS.ticketKey, j.board.ticket, j.board.document, t.clock);
      expect(ticket.ok && ticket.claims).toMatchObject({ participant: author, role });
      const grant = await new TokenVerifier(LK.key, LK.secret).verify(j.video.token);
      expect(grant.sub).toBe(author);
      expect(grant.video).toMatchObject({ roomJoin: true, room: code, canPublish: true });
    }
    expect(participantOf(h.participantToken)).not.toBe(participantOf(g.participantToken));
    const fresh = await t.api.ticket(guest, code);
    expect(fresh.locked).toBe(false);
  });

  it('a guest is refused end and lock with 403; the host may do both', async () => {
    const host = await t.api.signIn(DEMO_ACCOUNTS[1]!.email, 'corvane-demo');
    const guest = await t.newScreen();
    const code = await t.api.start(host);
    await t.api.join(host, code);
    await t.api.join(guest, code);

    expect(await refusal(t.api.lock(guest, code, true))).toMatchObject({
      status: 403,
      code: 'host_only',
    });
    expect(await refusal(t.api.end(guest, code))).toMatchObject({ status: 403, code: 'host_only' });
    expect(t.closedRooms).not.toContain(code);

    const guestBoard = await BoardClient.open((await t.api.join(guest, code)).board, 'guest');
    try {
      expect(await t.api.lock(host, code, true)).toEqual({ locked: true });
      expect((await t.api.ticket(guest, code)).locked).toBe(true);
      // The lock reaches open boards through the document's control map, and scopes the guest read-only.
      await guestBoard.until(() => guestBoard.locked);
      guestBoard.draw([0.1, 0.1]);
      await new Promise((r) => setTimeout(r, 200));
      const fresh = await BoardClient.open((await t.api.join(host, code)).board, 'host');
      expect(fresh.strokes).toEqual([]);
      fresh.destroy();
    } finally {
      guestBoard.destroy();
    }
    expect(await t.api.end(host, code)).toEqual({ ended: true });
    expect(t.closedRooms).toContain(code);
    expect(await refusal(t.api.join(guest, code))).toMatchObject({
      status: 410,
      code: 'meeting_ended',
    });
    expect((await t.api.personalMe(host)).meetings.map((m) => m.code)).not.toContain(code);
  });

  it('an unknown meeting is 404 on every meeting route', async () => {
    const secret = await t.newScreen();
    for (const p of [
      t.api.join(secret, 'abcdefghjkmn'),
      t.api.ticket(secret, 'abcdefghjkmn'),
      t.api.lock(secret, 'abcdefghjkmn', true),
      t.api.leave(secret, 'abcdefghjkmn'),
      t.api.end(secret, 'abcdefghjkmn'),
      t.api.join(secret, 'NOT-A-CODE'),
    ]) {
      expect(await refusal(p)).toMatchObject({ status: 404 });
    }
  });

  it('a board ticket is only for participants who joined', async () => {
    const host = await t.newScreen();
    const code = await t.api.start(host);
    expect(await refusal(t.api.ticket(await t.newScreen(), code))).toMatchObject({
      status: 403,
      code: 'not_joined',
    });
  });

  it('the end time closes the conference room and drops the meeting from the list', async () => {
    const host = await t.newScreen('Pacific');
    const code = await t.api.start(host);
    const j = await t.api.join(host, code);
    const start = t.clock;
    try {
      t.clock = Date.parse(j.endsAt) + 1;
      await expect.poll(() => t.closedRooms.includes(code)).toBe(true);
      expect((await t.api.me(host)).meetings.map((m) => m.code)).not.toContain(code);
    } finally {
      t.clock = start;
    }
  });

  it('call minutes count from join to leave', async () => {
    const host = await t.newScreen();
    const code = await t.api.start(host);
    await t.api.join(host, code);
    const start = t.clock;
    try {
      t.clock = start + 5 * 60_000;
      await t.api.leave(host, code);
      expect((await t.api.me(host)).limits.minutesUsed).toBe(5);
    } finally {
      t.clock = start;
    }
  });
});
