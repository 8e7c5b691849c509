#!/usr/bin/env bash
# Every *.test.ts(x) under the interface, the packages and the services.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/toolchain.sh"
cd "$ROOT"
report="$CORVANE_ARTIFACTS/unit-report.json"
rm -f "$report" "$CORVANE_RESULTS/unit.json"
npx vitest run --reporter=default --reporter=json --outputFile.json="$report"
node scripts/test/counts.mjs vitest "$report" "$CORVANE_RESULTS/unit.json"
