#!/usr/bin/env bash
# Runs inside a private display (Xvfb) and session bus (dbus-run-session):
# unlocks a throw-away keyring, starts a window manager for maximize and full
# screen, then runs the functional tests.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
printf 'functional-tests' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null' EXIT
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
if ! kill -0 "$wm" 2>/dev/null; then
  echo "functional: the window manager did not start on $DISPLAY" >&2
fi
node --test --test-concurrency=1 --test-reporter="$HERE/reporter.mjs" "$HERE"/*.test.mjs
