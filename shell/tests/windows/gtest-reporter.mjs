// node:test reporter for the Windows run: lines in GoogleTest's style (the
// native suite picks out its PASSED/FAILED lines) and a report in the shape of
// GoogleTest's JSON output at $CORVANE_GTEST_REPORT, which the counting reads
// like the other programs' reports.
import { writeFileSync } from 'node:fs';

export default async function* reporter(source) {
  const suites = new Map();
  let tests = 0;
  let failures = 0;
  for await (const event of source) {
    if (event.type !== 'test:pass' && event.type !== 'test:fail') continue;
    const { name, details } = event.data;
    const error = details?.error;
    const message = String(error?.cause ?? error ?? '');
    if (details?.type === 'suite') {
      // A suite fails on its own only through a hook; a failed test in it is
      // reported on its own line already.
      if (event.type === 'test:fail' && error?.failureType !== 'subtestsFailed') {
        yield `[  FAILED  ] (set-up of) ${name}\n${message}\n`;
      }
      continue;
    }
    const suite = event.data.file ? event.data.file.split('/').pop() : 'installer';
    if (!suites.has(suite)) suites.set(suite, []);
    tests += 1;
    if (event.type === 'test:pass') {
      suites.get(suite).push({ name, status: 'RUN', result: 'COMPLETED' });
      yield `[       OK ] ${name}\n`;
    } else {
      failures += 1;
      suites
        .get(suite)
        .push({ name, status: 'RUN', result: 'COMPLETED', failures: [{ failure: message }] });
      yield `[  FAILED  ] ${name}\n${message}\n`;
    }
  }
  yield failures === 0
    ? `[  PASSED  ] ${tests} tests.\n`
    : `[  FAILED  ] ${failures} of ${tests} tests.\n`;
  const out = process.env.CORVANE_GTEST_REPORT;
  if (out) {
    const testsuites = [...suites].map(([name, cases]) => ({
      name,
      tests: cases.length,
      failures: cases.filter((c) => c.failures).length,
      disabled: 0,
      errors: 0,
      testsuite: cases,
    }));
    writeFileSync(
      out,
      JSON.stringify({ name: 'AllTests', tests, failures, disabled: 0, errors: 0, testsuites }),
    );
  }
}
