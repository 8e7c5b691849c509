// One reading of a failure as text for people, whatever threw or rejected it:
// the shell's commands reject with plain text, the engine with a DOMException
// (not an Error everywhere), the client with an ApiError.

/** The text of a failure: its message, else its name, else the value as text. */
export function failureText(e: unknown): string {
  if (typeof e === 'string') return e;
  // DOMException is not an Error everywhere, so look at the members themselves.
  if (typeof e === 'object' && e !== null) {
    const { message, name } = e as { message?: unknown; name?: unknown };
    if (typeof message === 'string' && message) return message;
    if (typeof name === 'string' && name) return name;
  }
  return String(e);
}
