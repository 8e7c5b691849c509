// Adds up the suites' counts and prints the closing line; exits non-zero when
// anything failed.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
let passed = 0;
let failed = 0;
for (const name of readdirSync(dir)
  .filter((n) => n.endsWith('.json'))
  .sort()) {
  let counts;
  try {
    counts = JSON.parse(readFileSync(join(dir, name), 'utf8'));
  } catch {
    counts = { passed: 0, failed: 1 };
  }
  const p = Number(counts.passed) || 0;
  const f = Number(counts.failed) || 0;
  console.log(`  ${name.replace(/\.json$/, '').padEnd(10)} ${p} passed, ${f} failed`);
  passed += p;
  failed += f;
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
