#!/usr/bin/env bash
# Builds the installable packages of the shell with the release preset, for
# both systems: the interface (into .cache/package/dist, so the working dist/
# stays as it is), then
#   - the Linux shell that embeds it (shell/build-package) and its .deb (CPack);
#   - the Windows shell, cross-compiled with mingw-w64 (shell/build-package-windows),
#     and its installer (makensis);
# both copied to $CORVANE_PACKAGE_DIR (default .cache/packages). The release
# preset takes the service addresses from CORVANE_API_BASE, CORVANE_SITE_ROOT,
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

settings=(-DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF
  -DCORVANE_ASSETS_DIR="$work/dist" -DCORVANE_PRESET=release
  -DCORVANE_API_BASE="$CORVANE_API_BASE" -DCORVANE_SITE_ROOT="$CORVANE_SITE_ROOT"
  -DCORVANE_BOARD_ORIGIN="$CORVANE_BOARD_ORIGIN" -DCORVANE_CONFERENCE_ORIGINS="$CORVANE_CONFERENCE_ORIGINS"
  -DCORVANE_SPEECH_ORIGINS="$CORVANE_SPEECH_ORIGINS")

build="$ROOT/shell/build-package"
cmake -S shell -B "$build" -G Ninja "${settings[@]}" >/dev/null
cmake --build "$build" --target corvane-board -- -j2
rm -f "$build"/*.deb
(cd "$build" && cpack --config CPackConfig.cmake -B "$build" >/dev/null)

windows="$ROOT/shell/build-package-windows"
cmake -S shell -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/shell/cmake/mingw-w64.cmake" "${settings[@]}" >/dev/null
rm -f "$windows"/*-setup.exe
cmake --build "$windows" --target corvane-installer -- -j2

cp "$build"/*.deb "$windows"/*-setup.exe "$out/"
ls -l "$out"/*.deb "$out"/*-setup.exe "$windows/corvane-board.exe"
