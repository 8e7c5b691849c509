import type { IncomingMessage, ServerResponse } from 'node:http';
import { ServiceError } from '../core/errors.ts';

/** Request bodies larger than this are refused before they are read in full. */
export const MAX_BODY_BYTES = 64 * 1024;

/** Origins whose pages may call the room service: the shell and local development pages. */
export function allowedOrigin(origin: string | undefined): boolean {
  if (!origin) return false;
  if (origin === 'http://corvane.localhost') return true;
  return /^http:\/\/(localhost|127\.0\.0\.1)(:\d{1,5})?$/.test(origin);
}

export function corsHeaders(origin: string | undefined): Record<string, string> {
  if (!allowedOrigin(origin)) return {};
  return {
    'access-control-allow-origin': origin!,
    'access-control-allow-methods': 'GET, POST, OPTIONS',
    'access-control-allow-headers': 'authorization, content-type',
    'access-control-max-age': '600',
    vary: 'Origin',
  };
}

export function sendJson(
  res: ServerResponse,
  status: number,
  body: unknown,
  extra: Record<string, string> = {},
): void {
  if (res.headersSent) return;
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'content-type': 'application/json; charset=utf-8',
    'content-length': Buffer.byteLength(text),
    'cache-control': 'no-store',
    'x-content-type-options': 'nosniff',
    ...extra,
  });
  res.end(text);
}

/** A route's answer that is not JSON (spoken audio): its bytes go out as they are. */
export class BytesAnswer {
  constructor(
    readonly type: string,
    readonly bytes: Buffer,
  ) {}
}

export function sendBytes(
  res: ServerResponse,
  answer: BytesAnswer,
  extra: Record<string, string> = {},
): void {
  if (res.headersSent) return;
  res.writeHead(200, {
    'content-type': answer.type,
    'content-length': answer.bytes.length,
    'cache-control': 'no-store',
    'x-content-type-options': 'nosniff',
    ...extra,
  });
  res.end(answer.bytes);
}

export function errorBody(code: string, message: string) {
  return { error: { code, message } };
}

/**
 * Reads the body as JSON. An empty body reads as `undefined`; anything that
 * is not JSON, or larger than the cap, is a refusal with its own status.
 */
export async function readJson(req: IncomingMessage, limit = MAX_BODY_BYTES): Promise<unknown> {
  const declared = Number(req.headers['content-length']);
  if (Number.isFinite(declared) && declared > limit) {
    req.resume();
    throw new ServiceError(
      413,
      'body_too_large',
      `The request body is larger than ${limit} bytes.`,
    );
  }
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req as AsyncIterable<Buffer>) {
    size += chunk.length;
    if (size > limit) {
      req.resume();
      throw new ServiceError(
        413,
        'body_too_large',
        `The request body is larger than ${limit} bytes.`,
      );
    }
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString('utf8');
  if (!text.trim()) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new ServiceError(400, 'invalid_json', 'The request body is not valid JSON.');
  }
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}
