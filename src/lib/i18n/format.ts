/** Numbers in texts: plain decimal digits, no grouping separator. */
export const num = (n: number): string => String(n);

/** The plan name with its first character upper-cased and the rest left as it is. */
export function capitalised(plan: string): string {
  const first = plan.codePointAt(0);
  if (first === undefined) return plan;
  const head = String.fromCodePoint(first);
  return head.toUpperCase() + plan.slice(head.length);
}
