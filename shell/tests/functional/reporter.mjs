// node:test reporter: one line per test, then the counts, which it also
// writes to $CORVANE_FUNCTIONAL_COUNTS as {"passed", "failed"}.
import { writeFileSync } from 'node:fs';

export default async function* reporter(source) {
  let passed = 0;
  let failed = 0;
  for await (const event of source) {
    if (event.type !== 'test:pass' && event.type !== 'test:fail') continue;
    if (event.data.details?.type === 'suite') {
      // A suite fails on its own only through a hook; its tests then say no more than
      // "cancelled", so the hook's error is shown here (its tests are counted).
      if (event.type === 'test:fail') {
        const error = event.data.details?.error;
        yield `  FAIL (suite) ${event.data.name}\n       ${String(error?.cause ?? error)
          .split('\n')
          .join('\n       ')}\n`;
      }
      continue;
    }
    if (event.type === 'test:pass') {
      passed += 1;
      yield `  ok   ${event.data.name}\n`;
    } else {
      failed += 1;
      const error = event.data.details?.error;
      yield `  FAIL ${event.data.name}\n       ${String(error?.cause ?? error)
        .split('\n')
        .join('\n       ')}\n`;
    }
  }
  yield `functional: ${passed} passed, ${failed} failed\n`;
  const out = process.env.CORVANE_FUNCTIONAL_COUNTS;
  if (out) writeFileSync(out, JSON.stringify({ passed, failed }));
}
