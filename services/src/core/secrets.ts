import { createHash, randomBytes, randomInt, scrypt, timingSafeEqual } from 'node:crypto';

/**
 * Secrets and tokens handed to clients: 32 random bytes as base64url, 43
 * characters of [A-Za-z0-9_-], which the shell's credential store accepts.
 */
export function newToken(bytes = 32): string {
  return randomBytes(bytes).toString('base64url');
}

/** Only the digest of a secret is stored, so a copied database admits nobody. */
export function digest(secret: string): string {
  return createHash('sha256').update(secret, 'utf8').digest('base64url');
}

/** Constant-time comparison of two texts (different lengths compare unequal). */
export function sameText(a: string, b: string): boolean {
  const x = Buffer.from(a, 'utf8');
  const y = Buffer.from(b, 'utf8');
  if (x.length !== y.length) {
    // Still spend the comparison so the length is the only thing that leaks.
    timingSafeEqual(x, x);
    return false;
  }
  return timingSafeEqual(x, y);
}

const SCRYPT = { N: 16384, r: 8, p: 1, keylen: 32 } as const;

function scryptAsync(password: string, salt: Buffer, keylen: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    scrypt(password, salt, keylen, { N: SCRYPT.N, r: SCRYPT.r, p: SCRYPT.p }, (err, key) =>
      err ? reject(err) : resolve(key),
    );
  });
}

/** "scrypt$N$r$p$salt$hash", parameters kept so they can be raised later. */
export async function hashPassword(password: string): Promise<string> {
  const salt = randomBytes(16);
  const key = await scryptAsync(password, salt, SCRYPT.keylen);
  return [
    'scrypt',
    SCRYPT.N,
    SCRYPT.r,
    SCRYPT.p,
    salt.toString('base64url'),
    key.toString('base64url'),
  ].join('$');
}

export async function checkPassword(password: string, stored: string): Promise<boolean> {
  const parts = stored.split('$');
  if (parts.length !== 6 || parts[0] !== 'scrypt') return false;
  const [, n, r, p, saltText, keyText] = parts as [string, string, string, string, string, string];
  const want = Buffer.from(keyText, 'base64url');
  const got = await new Promise<Buffer>((resolve, reject) => {
    scrypt(
      password,
      Buffer.from(saltText, 'base64url'),
      want.length,
      { N: Number(n), r: Number(r), p: Number(p) },
      (err, key) => (err ? reject(err) : resolve(key)),
    );
  });
  return got.length === want.length && timingSafeEqual(got, want);
}

/** Letters and digits of one-time screen codes: no I, O, 0 or 1. */
export const ENROL_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
/** Meeting codes avoid l, o, 0 and 1 so a typed code is never ambiguous. */
export const MEETING_ALPHABET = 'abcdefghijkmnpqrstuvwxyz23456789';

function pick(alphabet: string, length: number): string {
  let out = '';
  for (let i = 0; i < length; i++) out += alphabet[randomInt(alphabet.length)];
  return out;
}

/** A screen code as shown to people: "XXXX-XXXX". */
export function newEnrolCode(): string {
  const raw = pick(ENROL_ALPHABET, 8);
  return `${raw.slice(0, 4)}-${raw.slice(4)}`;
}

/** The stored form of a screen code: upper case without the hyphen. */
export function canonicalEnrolCode(code: string): string {
  return code.trim().toUpperCase().replace('-', '');
}

export function newMeetingCode(): string {
  return pick(MEETING_ALPHABET, 12);
}
