// Offline translation for the stack: apertium where Debian has a language
// pair for it (English and Spanish, both ways), and for every other pair a
// stand-in that hands the phrase back tagged with the language it was meant
// for, so nobody takes it for a translation.
import { runTool, type Slots } from './tools.ts';

/** apertium's mode for each pair it translates, as "from>to". */
const APERTIUM_MODES: Readonly<Record<string, string>> = {
  'en>es': 'eng-spa',
  'es>en': 'spa-eng',
};

const TIMEOUT_MS = 15_000;
const MAX_OUTPUT = 64 * 1024;
/** Readers of one language all ask for the same phrases; a few hundred cover a meeting's last minutes. */
const CACHE_SIZE = 256;

/** The text as one line: apertium reads lines, and captions have no line breaks to keep. */
export function oneLine(text: string): string {
  // eslint-disable-next-line no-control-regex
  return text.replace(/[\u0000-\u001f\u007f\s]+/gu, ' ').trim();
}

/** What the stand-in gives for a pair without a translator. */
export function standIn(text: string, to: string): string {
  return `[${to}] ${text}`;
}

/** Whether a real translator covers the pair; `from` null (not detected yet) never is. */
export function translates(from: string | null, to: string): boolean {
  return from !== null && `${from}>${to}` in APERTIUM_MODES;
}

export class Translator {
  private readonly cache = new Map<string, Promise<string>>();

  constructor(
    private readonly slots: Slots,
    private readonly apertium = 'apertium',
  ) {}

  /** `text` in `to`; the same text when it is in `to` already. Fails with the tool's failure. */
  translate(text: string, from: string | null, to: string): Promise<string> {
    const line = oneLine(text);
    if (!line || from === to) return Promise.resolve(line);
    const mode = from === null ? undefined : APERTIUM_MODES[`${from}>${to}`];
    if (mode === undefined) return Promise.resolve(standIn(line, to));

    const key = `${mode}\n${line}`;
    const known = this.cache.get(key);
    if (known) {
      // Most recently used last, so the oldest is the one to go.
      this.cache.delete(key);
      this.cache.set(key, known);
      return known;
    }
    const made = this.slots
      .run(() =>
        runTool({
          command: this.apertium,
          // -u: words apertium doesn't know (often names) pass unmarked.
          args: ['-u', mode],
          input: `${line}\n`,
          timeoutMs: TIMEOUT_MS,
          maxOutput: MAX_OUTPUT,
          inputAsFile: true,
        }),
      )
      .then((out) => oneLine(out.toString('utf8')));
    made.catch(() => this.cache.delete(key));
    this.cache.set(key, made);
    if (this.cache.size > CACHE_SIZE) this.cache.delete(this.cache.keys().next().value!);
    return made;
  }
}
