#!/usr/bin/env bash
# End-to-end suites (*.e2e.ts): real Chromium, the local stack, the real shell
# under Xvfb. They start and stop what they need themselves.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/toolchain.sh"
cd "$ROOT"
report="$CORVANE_ARTIFACTS/e2e-report.json"
rm -f "$report" "$CORVANE_RESULTS/e2e.json"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  npx vitest run --config vitest.e2e.config.ts --reporter=default --reporter=json --outputFile.json="$report"
node scripts/test/counts.mjs vitest "$report" "$CORVANE_RESULTS/e2e.json"
