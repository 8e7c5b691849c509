#!/usr/bin/env bash
# Cross-compiles the shell for Windows (shell/build-windows) and runs its test
# programs under wine in a private prefix (.cache/wine, made on first use; no
# display needed), then builds the installer and installs and uninstalls it
# there. Writes one GoogleTest report per program (and one for the installer's
# node:test suite) into $1.
#   shell/tests/windows/run.sh <report-dir>
# Exit status: 0 when everything ran (tests may still have failed, the reports
# say so), 1 when the build failed, 2 when a program crashed without a report.
# A program that hangs is stopped after 10 minutes, the installer's suite
# after 15, and counts as one failed test.
set -uo pipefail
SHELL_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
ROOT="$(cd "$SHELL_DIR/.." && pwd)"
# shellcheck source=../../../scripts/toolchain.sh
source "$ROOT/scripts/toolchain.sh"
reports="$1"
build="$SHELL_DIR/build-windows"
mkdir -p "$reports"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$SHELL_DIR" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$SHELL_DIR/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release || exit 1
fi
cmake --build "$build" -- -j2 || exit 1

# No Mono or Gecko prompts; and no menu builder, which would copy the
# installer's Start-menu shortcut into the real user's desktop menus.
export WINEPREFIX="$ROOT/.cache/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The programs need no display.
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
# Windows without a window system: the host's hidden window for close and
# end-of-session messages, and the failure's message box (which the tests
# read and close), need wine's null display driver.
if ! grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg"; then
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver --wait
fi

# timed_out NAME REPORT: a run that timeout stopped, as one failed test; its
# wine processes go with the prefix's server.
timed_out() {
  echo "[  FAILED  ] $1 did not end within its time and was stopped"
  echo '{"tests": 1, "failures": 1}' >"$2"
  wineserver -k 2>/dev/null
  wineserver --wait
}

# unplant: what a stopped or crashed test program left of its stand-in
# engines (its guards never ran): the next program would find an engine where
# it expects none, and fail for a reason that is not its own.
unplant() {
  local name
  for name in msedge.exe chrome.exe; do
    wine reg delete "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\$name" /f >/dev/null 2>&1
  done
  local data
  data="$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')" 2>/dev/null)"
  [ -n "$data" ] && rm -rf "$data/Google"
  wineserver --wait
}

status=0
for program in corvane-unit corvane-windows-platform corvane-windows-executable; do
  echo "--- $program.exe under wine"
  report="$reports/windows-$program.json"
  rm -f "$report"
  # wine maps the whole Unix tree to drive Z:.
  timeout -k 10 600 wine "$build/tests/$program.exe" --gtest_brief=1 --gtest_output="json:Z:$report" 2>&1 |
    grep -v -e 'wine32 is missing' -e 'multiarch needs' -e 'dpkg --add-architecture' -e 'apt-get install wine32'
  case ${PIPESTATUS[0]} in
    124 | 137)
      timed_out "$program.exe" "$report"
      unplant
      ;;
    *) [ -s "$report" ] || {
      echo "  FAIL $program.exe crashed"
      status=2
      unplant
    } ;;
  esac
done
wineserver --wait

# The installer (makensis), its contents (7z) and a silent install and
# uninstall in the same prefix. Its build failing counts as one failure.
echo "--- corvane-installer under wine"
report="$reports/windows-installer.json"
rm -f "$report"
if cmake --build "$build" --target corvane-installer; then
  # The version the installer was made with, which names it.
  version="$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' "$build/generated/installer.nsi")"
  CORVANE_WINDOWS_BUILD="$build" CORVANE_VERSION="$version" CORVANE_GTEST_REPORT="$report" \
    timeout -k 10 900 node --test --test-reporter="$SHELL_DIR/tests/windows/gtest-reporter.mjs" \
    "$SHELL_DIR/tests/windows/installer.test.mjs"
  suite=$?
  if [ $suite = 124 ] || [ $suite = 137 ]; then
    timed_out installer.test.mjs "$report"
  # A suite that could not load or run reports no failure of its own.
  elif [ $suite != 0 ] && ! node -e 'process.exit(require(process.argv[1]).failures > 0 ? 0 : 1)' "$report" 2>/dev/null; then
    echo "[  FAILED  ] installer.test.mjs did not run to its end"
    echo '{"tests": 1, "failures": 1}' >"$report"
  fi
else
  echo "[  FAILED  ] the installer could not be built"
  echo '{"tests": 1, "failures": 1}' >"$report"
fi
wineserver --wait
exit $status
