// Prints the "h1:" hash that the Go checksum database records for a module,
// computed over an unpacked module zip: ROOT is the folder the zip was
// unpacked into, and every file under it is named by its path from ROOT, as
// in the zip. The hash is SHA-256 over the sorted lines "<sha256 hex>  <name>\n".
//
//   node scripts/go-dirhash.mjs ROOT
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const root = process.argv[2];
if (!root) {
  console.error('usage: go-dirhash.mjs ROOT');
  process.exit(2);
}

const names = [];
const walk = (rel) => {
  for (const entry of readdirSync(join(root, rel), { withFileTypes: true })) {
    const name = rel ? `${rel}/${entry.name}` : entry.name;
    if (entry.isDirectory()) walk(name);
    else if (entry.isFile()) names.push(name);
    else throw new Error(`${name}: a module zip holds only plain files`);
  }
};
walk('');
// Go sorts the names as byte strings; every name here is ASCII.
names.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));

const summary = createHash('sha256');
for (const name of names) {
  const file = createHash('sha256')
    .update(readFileSync(join(root, name)))
    .digest('hex');
  summary.update(`${file}  ${name}\n`);
}
console.log(`h1:${summary.digest('base64')}`);
