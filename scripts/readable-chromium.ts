// `./run --check` reads the page as the end-to-end files do: through the
// system's Chromium behind a wrapper that adds a DevTools port on loopback.
// This writes that same wrapper as `BIN/chromium`, for the shell to find first
// on its path.
//
//   tsx scripts/readable-chromium.ts BIN
import { writeReadableChromium } from '../tests/e2e/support/shell.ts';

const [bin] = process.argv.slice(2);
if (!bin) {
  console.error('usage: readable-chromium.ts BIN');
  process.exit(2);
}
writeReadableChromium(bin);
