// Field kinds shared by every record of the room service. Each carries a
// message that says what was expected, and says "missing" when the member was
// absent altogether. Not part of the package's surface: records are.
import { z } from 'zod';

export function expecting(what: string) {
  return (issue: { input?: unknown }) =>
    issue.input === undefined ? `missing, expected ${what}` : `expected ${what}`;
}

export const text = () => z.string({ error: expecting('text') });

// Lengths count UTF-16 code units, as the service measures them; zod's own
// length checks count code points, so they are not used for texts here.
export const unitsBetween = (min: number, max: number) => (s: string) =>
  s.length >= min && s.length <= max;

export const trimmedText = (min: number, max: number) => {
  const what = `text of ${min} to ${max} characters`;
  return z
    .string({ error: expecting(what) })
    .trim()
    .refine(unitsBetween(min, max), { error: `expected ${what}` });
};

export const longText = (min: number) => {
  const what = `text of at least ${min} characters`;
  return z
    .string({ error: expecting(what) })
    .refine(unitsBetween(min, Infinity), { error: `expected ${what}` });
};

export const wholeNumber = () => {
  const what = 'a whole number';
  return z.number({ error: expecting(what) }).int({ error: `expected ${what}` });
};

/** A whole number from `min` to `max`, both included. */
export const wholeBetween = (min: number, max: number) => {
  const what = `a whole number from ${min} to ${max}`;
  return z
    .number({ error: expecting(what) })
    .int({ error: `expected ${what}` })
    .min(min, { error: `expected ${what}` })
    .max(max, { error: `expected ${what}` });
};

export const flag = () => z.boolean({ error: expecting('true or false') });

export const exactly = (value: boolean) => z.literal(value, { error: expecting(String(value)) });

export const absoluteUrl = () => {
  const what = 'an absolute URL';
  return z
    .string({ error: expecting(what) })
    .trim()
    .refine((s) => URL.canParse(s), { error: `expected ${what}` })
    .transform((s) => s.replace(/[\t\n\r]/g, ''));
};

export const oneOf = <const T extends readonly [string, ...string[]]>(values: T) =>
  z.enum(values, { error: expecting(values.map((v) => `"${v}"`).join(' or ')) });

export const record = <S extends z.core.$ZodLooseShape>(shape: S) =>
  z.object(shape, { error: expecting('an object') });
