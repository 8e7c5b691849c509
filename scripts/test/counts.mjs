// Turns a test runner's report into the {"passed", "failed"} record that
// ./test adds up.
//   node counts.mjs vitest <report.json> <out.json>
//   node counts.mjs gtest  <dir-of-xml-or-json reports> <out.json>
//   node counts.mjs add    <out.json> <passed> <failed>   (adds to out.json)
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [kind, src, out, ...rest] = process.argv.slice(2);

function read(file) {
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : { passed: 0, failed: 0 };
}

function write(file, counts) {
  const prev = read(file);
  writeFileSync(
    file,
    JSON.stringify({ passed: prev.passed + counts.passed, failed: prev.failed + counts.failed }),
  );
}

if (kind === 'vitest') {
  let r;
  try {
    r = JSON.parse(readFileSync(src, 'utf8'));
  } catch {
    write(out, { passed: 0, failed: 1 });
    process.exit(0);
  }
  // A file that fails to load has no tests in it but must still count.
  const broken = (r.testResults ?? []).filter(
    (t) => t.status === 'failed' && (t.assertionResults ?? []).length === 0,
  ).length;
  write(out, { passed: r.numPassedTests ?? 0, failed: (r.numFailedTests ?? 0) + broken });
} else if (kind === 'gtest') {
  let passed = 0;
  let failed = 0;
  for (const name of existsSync(src) ? readdirSync(src) : []) {
    if (!name.endsWith('.json')) continue;
    const r = JSON.parse(readFileSync(join(src, name), 'utf8'));
    const tests = r.tests ?? 0;
    const f = (r.failures ?? 0) + (r.errors ?? 0);
    passed += tests - f - (r.disabled ?? 0);
    failed += f;
  }
  write(out, { passed, failed });
} else if (kind === 'add') {
  write(src, { passed: Number(out), failed: Number(rest[0]) });
} else {
  console.error('usage: counts.mjs vitest|gtest|add ...');
  process.exit(2);
}
