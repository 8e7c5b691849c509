// The device layer: the few things the interface asks of the machine it runs
// on. Inside the desktop shell each operation is one command over the shell's
// bridge; in an ordinary browser (development) a small fallback stands in.
//
// Failures of the credential and id operations reject with the plain failure
// text that the shell gave (e.g. "invalid secret"); opening a page and
// switching full screen never fail.
import { credentialToken } from '@corvane/rooms';
import { failureText } from './failure.ts';

/** The object the shell places on the page before any page script runs. */
export interface CorvaneBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __corvane?: CorvaneBridge;
  }
}

/** Keys of the browser fallback's local storage. */
export const SECRET_KEY = 'corvane.board.secret';
export const INSTALL_ID_KEY = 'corvane.board.installId';

/** The service's web site, without a trailing "/". */
export const SITE_ROOT: string = __SITE_ROOT__.replace(/\/$/, '');

/** The page's window; undefined outside a page (e.g. under Node). */
function page(): (Window & typeof globalThis) | undefined {
  return typeof window === 'undefined' ? undefined : window;
}

function bridge(): CorvaneBridge | undefined {
  const candidate = page()?.__corvane;
  return candidate && typeof candidate.invoke === 'function' ? candidate : undefined;
}

/** True when the page runs inside the desktop shell. */
export function inShell(): boolean {
  return bridge() !== undefined;
}

async function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const b = bridge();
  if (!b) throw new Error('no bridge');
  return b.invoke(command, args);
}

// The same rule the shell applies before storing a credential, so that a
// development build refuses what the real program would refuse.
const SECRET_RULE = /^[A-Za-z0-9_-]{40,64}$/;
function validSecret(value: string): boolean {
  return SECRET_RULE.test(credentialToken(value));
}

function storage(): Storage | undefined {
  try {
    return page()?.localStorage ?? undefined;
  } catch {
    // Some browsers throw on access when storage is disabled.
    return undefined;
  }
}

/** 24 random bytes as unpadded Base64url: 32 characters of A-Z a-z 0-9 - _. */
export function freshInstallId(): string {
  const bytes = new Uint8Array(24);
  crypto.getRandomValues(bytes);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** The stored credential, or null when there is none. */
export async function getSecret(): Promise<string | null> {
  if (inShell()) {
    const value = await invoke('secret_get');
    return typeof value === 'string' ? value : null;
  }
  try {
    return storage()?.getItem(SECRET_KEY) ?? null;
  } catch {
    return null;
  }
}

/** Stores the credential, replacing any other. */
export async function setSecret(value: string): Promise<void> {
  if (inShell()) {
    await invoke('secret_set', { value });
    return;
  }
  if (!validSecret(value)) throw 'invalid secret';
  const s = storage();
  if (!s) throw 'local storage is not available';
  try {
    s.setItem(SECRET_KEY, value);
  } catch (e) {
    throw failureText(e);
  }
}

/** Deletes the stored credential; succeeds when there was none. */
export async function clearSecret(): Promise<void> {
  if (inShell()) {
    await invoke('secret_clear');
    return;
  }
  try {
    storage()?.removeItem(SECRET_KEY);
  } catch (e) {
    throw failureText(e);
  }
}

/** The installation's random id, made on first use. */
export async function installId(): Promise<string> {
  if (inShell()) {
    const value = await invoke('install_id');
    if (typeof value !== 'string') throw 'the installation id could not be read';
    return value;
  }
  const s = storage();
  try {
    const stored = s?.getItem(INSTALL_ID_KEY)?.trim();
    if (stored && stored.length >= 16 && stored.length <= 64) return stored;
  } catch {
    // Unreadable storage: make a fresh id below.
  }
  const id = freshInstallId();
  try {
    s?.setItem(INSTALL_ID_KEY, id);
  } catch {
    // The id is still good for this run.
  }
  return id;
}

/** The address of a page of the service's web site. */
export function siteUrl(path: string): string {
  return SITE_ROOT + (path.startsWith('/') ? path : `/${path}`);
}

/** Opens a page of the service's web site in the system browser; never fails. */
export async function openCorvane(path: string): Promise<void> {
  const url = siteUrl(path);
  try {
    if (inShell()) await invoke('open_url', { url });
    else page()?.open(url, '_blank', 'noopener');
  } catch {
    // Nothing the user could do about it; nothing opens.
  }
}

/** Switches the main window in or out of full screen; never fails. */
export async function setFullscreen(value: boolean): Promise<void> {
  if (!inShell()) return;
  try {
    await invoke('window_set_fullscreen', { label: 'main', value });
  } catch {
    // A window that stays as it is needs no message.
  }
}
