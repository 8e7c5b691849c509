#!/usr/bin/env bash
# Type checks, lint and formatting, each counted as one test.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/toolchain.sh"
cd "$ROOT"
out="$CORVANE_RESULTS/checks.json"
rm -f "$out"
check() {
  local name="$1"; shift
  if "$@" >"$CORVANE_ARTIFACTS/check-$name.log" 2>&1; then
    echo "  ok   $name"; node scripts/test/counts.mjs add "$out" 1 0
  else
    echo "  FAIL $name"; tail -40 "$CORVANE_ARTIFACTS/check-$name.log"; node scripts/test/counts.mjs add "$out" 0 1
  fi
}
check typecheck npx tsc -p tsconfig.json --noEmit
check lint npx eslint --max-warnings 0 .
check prettier npx prettier --check .
check clang-format bash -c 'git ls-files "shell/*.cpp" "shell/*.hpp" "shell/*.h" | xargs -r clang-format --dry-run --Werror'
