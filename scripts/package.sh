#!/usr/bin/env bash
# Builds the installable package of the shell with the release preset: the
# interface (into .cache/package/dist, so the working dist/ stays as it is),
# the shell that embeds it (shell/build-package) and its .deb, copied to
# $CORVANE_PACKAGE_DIR (default .cache/packages). The release preset takes the
# service addresses from CORVANE_API_BASE, CORVANE_SITE_ROOT,
# CORVANE_BOARD_ORIGIN, CORVANE_CONFERENCE_ORIGINS and CORVANE_SPEECH_ORIGINS.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/toolchain.sh
source "$ROOT/scripts/toolchain.sh"
cd "$ROOT"
export CORVANE_PRESET=release
node scripts/settings.mjs >/dev/null # says which address is missing, before anything is built

work="$ROOT/.cache/package"
out="${CORVANE_PACKAGE_DIR:-$ROOT/.cache/packages}"
mkdir -p "$work" "$out"
npx vite build --logLevel warn --outDir "$work/dist" --emptyOutDir

build="$ROOT/shell/build-package"
cmake -S shell -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_ASSETS_DIR="$work/dist" -DCORVANE_PRESET=release \
  -DCORVANE_API_BASE="$CORVANE_API_BASE" -DCORVANE_SITE_ROOT="$CORVANE_SITE_ROOT" \
  -DCORVANE_BOARD_ORIGIN="$CORVANE_BOARD_ORIGIN" -DCORVANE_CONFERENCE_ORIGINS="$CORVANE_CONFERENCE_ORIGINS" \
  -DCORVANE_SPEECH_ORIGINS="$CORVANE_SPEECH_ORIGINS" >/dev/null
cmake --build "$build" --target corvane-board -- -j2
rm -f "$build"/*.deb
(cd "$build" && cpack --config CPackConfig.cmake -B "$build" >/dev/null)
cp "$build"/*.deb "$out/"
ls -l "$out"/*.deb
