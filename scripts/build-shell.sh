#!/usr/bin/env bash
# Builds the interface (dist/) and the native shell that embeds it
# (shell/build/corvane-board). A second run with nothing changed takes seconds:
# the interface is rebuilt only when its sources or build settings changed, and
# Ninja relinks the shell only when the packed assets did.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/toolchain.sh
source "$ROOT/scripts/toolchain.sh"
cd "$ROOT"

settings="$(node scripts/settings.mjs)"
stamp="$ROOT/.cache/build-shell.settings"
mkdir -p "$ROOT/.cache"
changed="$(find src packages/*/src index.html vite.config.ts config scripts/settings.mjs scripts/shades-plugin.ts package-lock.json \
  -newer dist/index.html -print -quit 2>/dev/null || true)"
if [ ! -f dist/index.html ] || [ -n "$changed" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$settings" ]; then
  npm run --silent build
  printf '%s' "$settings" >"$stamp"
fi

cmake -S shell -B shell/build -G Ninja \
  -DCORVANE_PRESET="${CORVANE_PRESET:-}" \
  -DCORVANE_API_BASE="${CORVANE_API_BASE:-}" \
  -DCORVANE_SITE_ROOT="${CORVANE_SITE_ROOT:-}" \
  -DCORVANE_BOARD_ORIGIN="${CORVANE_BOARD_ORIGIN:-}" \
  -DCORVANE_CONFERENCE_ORIGINS="${CORVANE_CONFERENCE_ORIGINS:-}" \
  -DCORVANE_SPEECH_ORIGINS="${CORVANE_SPEECH_ORIGINS:-}" >/dev/null
cmake --build shell/build --target corvane-board -- -j2
