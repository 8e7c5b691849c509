#!/usr/bin/env bash
# The native shell's suites; see shell/README.md.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exec "$ROOT/shell/tests/run.sh"
