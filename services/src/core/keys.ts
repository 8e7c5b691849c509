import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { newToken } from './secrets.ts';

/**
 * Keys of one data folder, made at its first start and kept there (mode 0600):
 * the conference server's API key pair, the board-ticket signing key, the key
 * that derives participant ids, and the administration token.
 */
export interface StackKeys {
  livekit: { key: string; secret: string };
  ticketKey: string;
  participantKey: string;
  adminToken: string;
}

function fresh(): StackKeys {
  return {
    livekit: { key: `API${randomBytes(9).toString('base64url')}`, secret: newToken(32) },
    ticketKey: newToken(32),
    participantKey: newToken(32),
    adminToken: newToken(32),
  };
}

function valid(value: unknown): value is StackKeys {
  const v = value as Partial<StackKeys> | null;
  return (
    !!v &&
    typeof v.livekit?.key === 'string' &&
    typeof v.livekit.secret === 'string' &&
    typeof v.ticketKey === 'string' &&
    typeof v.participantKey === 'string' &&
    typeof v.adminToken === 'string'
  );
}

export function keysFile(dataDir: string): string {
  return join(dataDir, 'keys.json');
}

export function loadOrCreateKeys(dataDir: string): StackKeys {
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const file = keysFile(dataDir);
  if (existsSync(file)) {
    const parsed: unknown = JSON.parse(readFileSync(file, 'utf8'));
    if (!valid(parsed)) throw new Error(`${file} is damaged; remove it to make new keys`);
    return parsed;
  }
  const keys = fresh();
  const tmp = `${file}.tmp`;
  writeFileSync(tmp, JSON.stringify(keys, null, 2), { mode: 0o600 });
  renameSync(tmp, file);
  return keys;
}

export function readKeys(dataDir: string): StackKeys | undefined {
  const file = keysFile(dataDir);
  if (!existsSync(file)) return undefined;
  const parsed: unknown = JSON.parse(readFileSync(file, 'utf8'));
  return valid(parsed) ? parsed : undefined;
}
