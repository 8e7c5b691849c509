#!/usr/bin/env bash
# Everything a fresh Debian 12 machine needs before ./run or ./test: Debian
# packages, the pinned Node and npm, the npm dependencies, the conference
# server and the native shell. Each step is skipped when its result is already
# there, so a second run takes seconds.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

APT_PACKAGES=(
  # what the set-up itself uses to fetch the pinned Node and Go
  curl ca-certificates unzip
  # the web engine and a display for machines without one
  chromium xvfb xauth openbox x11-utils xdotool imagemagick fonts-dejavu-core
  # the native shell's toolchain and libraries
  g++ cmake ninja-build pkg-config libbrotli-dev libsecret-1-dev libgtest-dev nlohmann-json3-dev libx11-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  # a real Secret Service in a private session bus, for the credential tests
  dbus dbus-x11 gnome-keyring libsecret-tools
  # a real SVG rasteriser and QR decoder for the QR tests; ss for the stack's socket check
  librsvg2-bin zbar-tools iproute2
  # the local speech service: decoding the screen's audio, English recognition, test speech
  ffmpeg pocketsphinx pocketsphinx-en-us espeak-ng
  # the Windows build, cross-compiled here and run under wine
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
  # the installers: the Windows one made with NSIS and its file list read with 7z;
  # dpkg-dev and file for the .deb's library dependencies (CPack reads binaries with file, then dpkg-shlibdeps)
  nsis p7zip-full dpkg-dev file
  # offline English-Spanish translation for subtitles and AI Voice
  apertium apertium-eng-spa
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# shellcheck source=scripts/toolchain.sh
source "$ROOT/scripts/toolchain.sh"

# npm ci only when the lock file changed since the last install.
stamp="$ROOT/node_modules/.corvane-lock.sha"
want="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "setup: npm ci" >&2
  npm ci --no-audit --no-fund --loglevel=error
  echo "$want" >"$stamp"
fi

"$ROOT/scripts/build-livekit.sh"
"$ROOT/scripts/build-shell.sh"
