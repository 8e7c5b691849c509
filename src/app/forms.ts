// Rules of the sign-in and enrol forms, kept apart from the screens.
import { ENROL_CODE } from '@corvane/rooms';
import { API_BASE, APP_VERSION, isApiError } from '../lib/api.ts';
import { failureText } from '../lib/failure.ts';

export { failureText };

/**
 * The screen code as the code box shows it: capitals, letters and digits only,
 * at most eight, with a dash after the fourth once a fifth is there.
 */
export function tidyCode(typed: string): string {
  const kept = typed
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, '')
    .slice(0, 8);
  return kept.length > 4 ? `${kept.slice(0, 4)}-${kept.slice(4)}` : kept;
}

/** A code the service can know: four and four of the unambiguous letters and digits. */
export function isEnrolCode(code: string): boolean {
  return ENROL_CODE.test(code);
}

// The rule browsers apply to e-mail entry fields (the HTML standard's "valid
// e-mail address"): a local part, "@", and dot-separated domain labels.
const EMAIL =
  /^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$/;

export function isEmail(text: string): boolean {
  return EMAIL.test(text);
}

/** Which room service and which program version this is, for whoever sets a screen up. */
export function serverLine(label: string, apiBase = API_BASE, version = APP_VERSION): string {
  return `${label} ${apiBase.replace(/^https?:\/\//, '')}, v${version}`;
}

/** The error and detail lines of a form after a failure. */
export function formFailure(e: unknown, noConnection: string): { error: string; detail?: string } {
  if (isApiError(e) && e.code === 'offline') {
    return e.detail ? { error: noConnection, detail: e.detail } : { error: noConnection };
  }
  return { error: failureText(e) };
}
