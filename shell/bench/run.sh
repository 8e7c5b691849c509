#!/usr/bin/env bash
# Builds the shell with the interface plus a paint probe, then measures it
# against a bare `chromium --app` of the same page on a private display.
#   shell/bench/run.sh [runs]
set -euo pipefail
SHELL_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ROOT="$(cd "$SHELL_DIR/.." && pwd)"
source "$ROOT/scripts/toolchain.sh"
[ -f "$ROOT/dist/index.html" ] || (cd "$ROOT" && npm run --silent build)
site="$SHELL_DIR/build-bench/site"
rm -rf "$site"
mkdir -p "$site"
cp -r "$ROOT/dist/." "$site/"
cp "$SHELL_DIR/bench/paint.js" "$site/paint.js"
# The probe loads first, from the shell's own origin, so the policy allows it.
sed -i 's|<head>|<head><script src="/paint.js"></script>|' "$site/index.html"
cmake -S "$SHELL_DIR" -B "$SHELL_DIR/build-bench" -G Ninja -DCORVANE_ASSETS_DIR="$site" >/dev/null
cmake --build "$SHELL_DIR/build-bench" --target corvane-board x11-window -- -j2 >/dev/null
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  openbox --sm-disable >/dev/null 2>&1 & wm=$!
  sleep 0.5
  node "$1/bench/startup.mjs" "$1/build-bench/corvane-board" "$2" "$1/build-bench/tests/x11-window" "$3"
  kill $wm' _ "$SHELL_DIR" "$site" "${1:-5}"
