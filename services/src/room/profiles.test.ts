// Screen and person profiles: enrolment, sign-in and what each credential may load.
import { describe, expect, it } from 'vitest';
import { parseErrorBody } from '@corvane/rooms';
import { DEMO_ACCOUNTS } from '../core/demo.ts';
import { refusal, startRoomService } from '../testing/room-service.ts';

const t = startRoomService();

describe('enrolment', () => {
  it('a valid code enrols once and the secret loads the room profile', async () => {
    const { code, roomId } = t.room.admin.mintCode('Spree');
    expect(code).toMatch(/^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/);
    const enrolled = await t.api.enrol(code);
    expect(enrolled.secret).toMatch(/^[A-Za-z0-9_-]{40,64}$/);
    const me = await t.api.me(enrolled.secret);
    expect(me.device.id).toBe(enrolled.deviceId);
    expect(me.room).toMatchObject({
      id: roomId,
      name: 'Spree',
      timezone: 'Europe/Berlin',
      locale: 'de',
    });
    expect(me.company.name).toBe('Brightwater Labs');
    expect(me.meetings.some((m) => m.state === 'live')).toBe(true);
    expect(me.meetings.some((m) => m.startsAt === null)).toBe(true);
    expect(me.services).toEqual({ video: true, board: true });

    expect(await refusal(t.api.enrol(code))).toMatchObject({ status: 400, code: 'invalid_code' });
  });

  it.each([
    ['lower case without the hyphen', (c: string) => c.replace('-', '').toLowerCase()],
    ['with white space around it', (c: string) => `  ${c} `],
  ])('a code typed %s is accepted', async (_name, typed) => {
    const { code } = t.room.admin.mintCode();
    await expect(t.api.enrol(typed(code))).resolves.toHaveProperty('secret');
  });

  it('a code older than ten minutes is refused, and one just younger is not', async () => {
    const older = t.room.admin.mintCode();
    const younger = t.room.admin.mintCode();
    const start = t.clock;
    try {
      t.clock = start + 10 * 60_000;
      expect(await refusal(t.api.enrol(older.code))).toMatchObject({
        status: 400,
        code: 'code_expired',
      });
      t.clock = start + 10 * 60_000 - 1000;
      await expect(t.api.enrol(younger.code)).resolves.toHaveProperty('secret');
    } finally {
      t.clock = start;
    }
  });

  it('a company with all its screens connected cannot enrol another', async () => {
    const { code } = t.room.admin.mintCode();
    const used = t.store.screensUsed(t.store.rooms()[0]!.company_id);
    t.store.db.prepare('UPDATE companies SET screens_limit = ?').run(used);
    try {
      expect(await refusal(t.api.enrol(code))).toMatchObject({ status: 403, code: 'screen_limit' });
    } finally {
      t.store.db.prepare('UPDATE companies SET screens_limit = 100').run();
    }
    // The refused attempt did not use the code up.
    await expect(t.api.enrol(code)).resolves.toHaveProperty('secret');
  });

  it('enrolling the same installation again replaces its former secret', async () => {
    const install = 'install-0123456789abcdef';
    const first = await t.api.enrol(t.room.admin.mintCode('Atlas').code, install);
    const second = await t.api.enrol(t.room.admin.mintCode('Pacific').code, install);
    expect((await refusal(t.api.me(first.secret))).status).toBe(401);
    expect((await t.api.me(second.secret)).room.name).toBe('Pacific');
  });
});

describe('credentials', () => {
  it.each(DEMO_ACCOUNTS.map((a) => [a.email, a.ai, a.plan] as const))(
    '%s signs in and loads the personal profile',
    async (email, ai, plan) => {
      const credential = await t.api.signIn(`  ${email.toUpperCase()} `, 'corvane-demo');
      expect(credential.slice('acct:'.length)).toMatch(/^[A-Za-z0-9_-]{40,64}$/);
      const me = await t.api.personalMe(credential);
      expect(me).toMatchObject({ user: { email }, plan, ai });
      expect(me.meetings.length).toBeGreaterThan(0);
    },
  );

  it.each([
    ['a wrong password', DEMO_ACCOUNTS[0]!.email, 'corvane-demo!'],
    ['an unknown address', 'nobody@corvane.test', 'corvane-demo'],
  ])('sign-in with %s is refused with 401', async (_name, email, password) => {
    expect(await refusal(t.api.signIn(email, password))).toMatchObject({
      status: 401,
      code: 'invalid_credentials',
    });
  });

  it('an account token stops working when it expires after 30 days', async () => {
    const credential = await t.api.signIn(DEMO_ACCOUNTS[0]!.email, 'corvane-demo');
    const start = t.clock;
    try {
      t.clock = start + 30 * 24 * 3_600_000 - 1000;
      await expect(t.api.personalMe(credential)).resolves.toHaveProperty('user');
      t.clock = start + 30 * 24 * 3_600_000;
      expect((await refusal(t.api.personalMe(credential))).status).toBe(401);
    } finally {
      t.clock = start;
    }
  });

  it('after ten failed sign-ins an address is refused with 429 for fifteen minutes', async () => {
    const email = 'guesser@corvane.test';
    for (let i = 0; i < 10; i++) {
      expect((await refusal(t.api.signIn(email, `wrong-${i}`))).status).toBe(401);
    }
    expect(await refusal(t.api.signIn(email, 'wrong'))).toMatchObject({
      status: 429,
      code: 'too_many_attempts',
    });
    // Other addresses are not affected.
    await expect(t.api.signIn(DEMO_ACCOUNTS[1]!.email, 'corvane-demo')).resolves.toMatch(/^acct:/);
    const start = t.clock;
    try {
      t.clock = start + 15 * 60_000 + 1;
      expect((await refusal(t.api.signIn(email, 'wrong'))).status).toBe(401);
    } finally {
      t.clock = start;
    }
  });

  it('a disconnected screen gets 401 on its next profile, heartbeat and meeting request', async () => {
    const secret = await t.newScreen();
    const me = await t.api.me(secret);
    await t.room.admin.disconnectScreen(me.device.id);
    for (const p of [t.api.me(secret), t.api.heartbeat(secret), t.api.start(secret)]) {
      expect((await refusal(p)).status).toBe(401);
    }
  });

  it('a signed-out account gets 401 afterwards', async () => {
    const credential = await t.api.signIn(DEMO_ACCOUNTS[1]!.email, 'corvane-demo');
    await t.api.signOut(credential);
    expect((await refusal(t.api.personalMe(credential))).status).toBe(401);
  });

  it.each([
    ['a screen secret on the account routes', 'GET', '/v1/me', (s: string) => `Device ${s}`],
    ['a screen secret sent as an account token', 'GET', '/v1/me', (s: string) => `Account ${s}`],
    ['no credential', 'GET', '/v1/room/me', () => ''],
    ['an unknown secret', 'GET', '/v1/room/me', () => `Device ${'x'.repeat(43)}`],
    ['a bearer token', 'GET', '/v1/room/me', (s: string) => `Bearer ${s}`],
  ])('%s is refused with 401', async (_name, method, path, header) => {
    const secret = await t.newScreen();
    const a = await t.api.raw(method, path, { headers: { authorization: header(secret) } });
    expect(a.status).toBe(401);
    parseErrorBody(a.json);
  });

  it('the heartbeat records version, call flag and time, and answers the latest version', async () => {
    const secret = await t.newScreen('Boğaziçi');
    const id = (await t.api.me(secret)).device.id;
    t.room.admin.setLatestVersion(null);
    expect(await t.api.heartbeat(secret, '0.2.9', true)).toEqual({
      ok: true,
      revoked: false,
      latestVersion: null,
    });
    t.room.admin.setLatestVersion('0.4.0');
    expect((await t.api.heartbeat(secret, '0.3.0', false)).latestVersion).toBe('0.4.0');
    const listed = t.room.admin.screens().find((s) => s.id === id);
    expect(listed).toMatchObject({
      appVersion: '0.3.0',
      inCall: false,
      lastSeenAt: new Date(t.clock).toISOString(),
    });
    t.room.admin.setLatestVersion(null);
  });
});
