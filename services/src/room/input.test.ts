// What every route does with a body, code or credential it cannot use.
import { beforeAll, describe, expect, it } from 'vitest';
import { parseErrorBody } from '@corvane/rooms';
import { startRoomService } from '../testing/room-service.ts';

const t = startRoomService();

describe('bad input', () => {
  let host: string;
  let code: string;
  beforeAll(async () => {
    host = await t.newScreen();
    code = await t.api.start(host);
    await t.api.join(host, code);
  });

  it.each([
    [
      'an enrol code of the wrong form',
      'POST',
      '/v1/room/enrol',
      { code: 'ABCI-2345', installId: 'a'.repeat(16), platform: 'linux', appVersion: '0.3.0' },
      'Enter the 8-character code from Corvane',
    ],
    [
      'an enrol body without installId',
      'POST',
      '/v1/room/enrol',
      { code: 'ABCD-2345', platform: 'linux', appVersion: '0.3.0' },
      'installId',
    ],
    [
      'an unknown platform',
      'POST',
      '/v1/me/sign-in',
      { email: 'a@b.c', password: 'x', platform: 'mac', appVersion: '0.3.0' },
      'platform',
    ],
    [
      'a password of the wrong type',
      'POST',
      '/v1/me/sign-in',
      { email: 'a@b.c', password: 12345, platform: 'linux', appVersion: '0.3.0' },
      'password',
    ],
    ['a heartbeat without a version', 'POST', '/v1/room/heartbeat', { inCall: true }, 'appVersion'],
    [
      'a heartbeat flag given as text',
      'POST',
      '/v1/room/heartbeat',
      { appVersion: '0.3.0', inCall: 'yes' },
      'inCall',
    ],
    ['a title longer than 120', 'POST', '/v1/room/meetings', { title: 'x'.repeat(121) }, 'title'],
    [
      'a lock flag given as text',
      'POST',
      '/v1/room/meetings/CODE/board/lock',
      { locked: 'true' },
      'locked',
    ],
    ['a join body that is a list', 'POST', '/v1/room/meetings/CODE/join', [], 'object'],
    ['a body that is a bare number', 'POST', '/v1/room/heartbeat', 42, 'object'],
  ])('%s gets 422 naming the problem', async (_name, method, path, body, mention) => {
    const a = await t.api.raw(method, path.replace('CODE', code), { credential: host, body });
    expect(a.status).toBe(422);
    const e = parseErrorBody(a.json);
    expect(e.error.code).toBe('invalid_body');
    expect(e.error.message).toContain(mention);
  });

  it.each([
    [
      'malformed JSON',
      'POST',
      '/v1/room/heartbeat',
      { rawBody: '{"appVersion":' },
      400,
      'invalid_json',
    ],
    [
      'a huge body',
      'POST',
      '/v1/room/heartbeat',
      { rawBody: `{"appVersion":"${'x'.repeat(200_000)}"}` },
      413,
      'body_too_large',
    ],
    ['an unknown route', 'GET', '/v1/room/nothing', {}, 404, 'not_found'],
    ['the wrong method', 'GET', '/v1/room/heartbeat', {}, 405, 'method_not_allowed'],
    [
      'broken percent-encoding in the path',
      'POST',
      '/v1/room/meetings/%E0%A4%A/join',
      { body: {} },
      404,
      'not_found',
    ],
    ['an unknown picture', 'GET', '/pictures/nothing.png', {}, 404, 'not_found'],
    ['the admin routes without the token', 'GET', '/admin/screens', {}, 401, 'unauthorized'],
  ])('%s gets the error body with status %s', async (_name, method, path, o, status, errorCode) => {
    const a = await t.api.raw(method, path, { credential: host, ...o });
    expect(a.status).toBe(status);
    expect(parseErrorBody(a.json).error.code).toBe(errorCode);
    // The service is still answering after it.
    await expect(t.api.me(host)).resolves.toHaveProperty('room');
  });
});
