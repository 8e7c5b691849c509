import type { IncomingMessage, ServerResponse } from 'node:http';
import { MEET_CODE } from '@corvane/rooms';
import type { Store } from '../core/store.ts';
import { escapeHtml } from './http.ts';
import { PICTURE_PATH, pictures } from './pictures.ts';

/**
 * The few pages of the web site that the program links to. They are small on
 * purpose: the local stack only needs the links to open something real.
 */
function page(title: string, body: string): string {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)} · Corvane</title>
<style>body{font:16px/1.5 system-ui,sans-serif;background:#141b20;color:#eef3f7;margin:0;display:grid;place-items:center;min-height:100vh}
main{max-width:32rem;padding:2rem}h1{font-size:1.6rem;margin:0 0 .5rem}code{font-size:1.3rem;letter-spacing:.08em;color:#aac7d8}a{color:#aac7d8}</style>
</head><body><main>${body}</main></body></html>`;
}

const PLANS = [
  ['Free', '300 video minutes a month, 40 minutes a call'],
  ['Pro', 'AI Notes, subtitles and AI Voice; 6000 minutes a month'],
  ['Business', 'Meeting-room screens for the whole company'],
  ['Agency', 'Several workspaces under one bill'],
];

function render(
  path: string,
  store: Store,
): { status: number; title: string; body: string } | undefined {
  if (path === '/' || path === '') {
    return {
      status: 200,
      title: 'Corvane',
      body: '<h1>Corvane</h1><p>This is the local Corvane service. Open Corvane Board to enrol a screen or sign in.</p>',
    };
  }
  if (path === '/signup') {
    return {
      status: 200,
      title: 'Create an account',
      body: '<h1>Create an account</h1><p>Accounts of the local service are made by its administrator. The demo accounts are printed when the stack starts.</p>',
    };
  }
  if (path === '/forgot') {
    return {
      status: 200,
      title: 'Forgotten password',
      body: '<h1>Forgotten password</h1><p>The local service sends no e-mail. Ask its administrator to set a new password.</p>',
    };
  }
  if (path === '/pricing') {
    const rows = PLANS.map(
      ([n, d]) => `<li><strong>${escapeHtml(n!)}</strong>: ${escapeHtml(d!)}</li>`,
    ).join('');
    return { status: 200, title: 'Plans', body: `<h1>Plans</h1><ul>${rows}</ul>` };
  }
  const meet = /^\/meet\/([^/]+)\/?$/.exec(path);
  if (meet) {
    const code = (meet[1] ?? '').toLowerCase();
    const m = MEET_CODE.test(code) ? store.meetingByCode(code) : undefined;
    if (!m)
      return {
        status: 404,
        title: 'No such meeting',
        body: '<h1>No such meeting</h1><p>Check the link and try again.</p>',
      };
    const shown = `${code.slice(0, 4)}-${code.slice(4, 8)}-${code.slice(8)}`;
    if (m.state === 'ended') {
      return {
        status: 410,
        title: m.title,
        body: `<h1>${escapeHtml(m.title)}</h1><p>This meeting has ended.</p>`,
      };
    }
    return {
      status: 200,
      title: m.title,
      body: `<h1>${escapeHtml(m.title)}</h1><p>To join, open Corvane Board, choose Join and enter the code:</p><p><code>${shown}</code></p>`,
    };
  }
  return undefined;
}

export async function pagesRoute(
  req: IncomingMessage,
  res: ServerResponse,
  path: string,
  store: Store,
): Promise<boolean> {
  if (req.method !== 'GET' && req.method !== 'HEAD') return false;
  const r = render(path, store);
  if (!r) return false;
  const html = page(r.title, r.body);
  res.writeHead(r.status, {
    'content-type': 'text/html; charset=utf-8',
    'content-length': Buffer.byteLength(html),
    'content-security-policy': "default-src 'none'; style-src 'unsafe-inline'",
    'x-content-type-options': 'nosniff',
  });
  res.end(req.method === 'HEAD' ? undefined : html);
  return true;
}

/** Board pictures: public, cacheable, readable by the board's pages from any allowed origin. */
export async function picturesRoute(
  req: IncomingMessage,
  res: ServerResponse,
  path: string,
  cors: Record<string, string>,
): Promise<boolean> {
  if (!path.startsWith(PICTURE_PATH) || (req.method !== 'GET' && req.method !== 'HEAD'))
    return false;
  const picture = pictures().get(path.slice(PICTURE_PATH.length));
  if (!picture) return false;
  res.writeHead(200, {
    'content-type': 'image/png',
    'content-length': picture.body.length,
    'cache-control': 'public, max-age=3600',
    'x-content-type-options': 'nosniff',
    ...cors,
  });
  res.end(req.method === 'HEAD' ? undefined : picture.body);
  return true;
}
