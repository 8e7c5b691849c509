#!/usr/bin/env bash
# Every native suite of the shell, counted into $CORVANE_RESULTS/native.json:
#   1. unit tests (GoogleTest), built with g++ in shell/build
#   2. the same unit tests under AddressSanitizer + UBSan (clang, shell/build-sanitize)
#   3. short libFuzzer runs of the asset path decoding and the bridge message parser
#   4. functional tests on a private display (Xvfb) and session bus: the real Secret
#      Service, xdg-open, and the real executable with the real engine
#   5. the Windows build (mingw-w64), its unit and platform tests and its installer under wine
# A part that cannot be built counts as one failure.
set -uo pipefail
SHELL_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ROOT="$(cd "$SHELL_DIR/.." && pwd)"
# shellcheck source=../../scripts/toolchain.sh
source "$ROOT/scripts/toolchain.sh"
RESULTS="${CORVANE_RESULTS:-$ROOT/.cache/test-results}"
ARTIFACTS="${CORVANE_ARTIFACTS:-$ROOT/.cache/artifacts}"
FUZZ_SECONDS="${CORVANE_FUZZ_SECONDS:-10}"
out="$RESULTS/native.json"
logs="$ARTIFACTS/native"
mkdir -p "$RESULTS" "$ARTIFACTS"
rm -rf "$out" "$logs"
mkdir -p "$logs/gtest"
counts() { node "$ROOT/scripts/test/counts.mjs" "$@"; }
broken() {
  echo "  FAIL $1 (see $2)"
  tail -30 "$2"
  counts add "$out" 0 1
}

echo "--- build"
main_ok=1
if [ ! -f "$SHELL_DIR/build/build.ninja" ] && ! "$ROOT/scripts/build-shell.sh" >"$logs/build.log" 2>&1; then
  main_ok=0
fi
if [ $main_ok = 1 ] && ! cmake --build "$SHELL_DIR/build" -- -j2 >>"$logs/build.log" 2>&1; then
  main_ok=0
fi
[ $main_ok = 1 ] || broken "shell build" "$logs/build.log"

sanitize_ok=1
if ! { CC=clang CXX=clang++ cmake -S "$SHELL_DIR" -B "$SHELL_DIR/build-sanitize" -G Ninja \
  -DCORVANE_BUILD_APP=OFF -DCORVANE_SANITIZE=ON -DCORVANE_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -gline-tables-only" &&
  cmake --build "$SHELL_DIR/build-sanitize" -- -j2; } >"$logs/build-sanitize.log" 2>&1; then
  sanitize_ok=0
  broken "sanitizer build" "$logs/build-sanitize.log"
fi

if [ $main_ok = 1 ]; then
  echo "--- unit"
  "$SHELL_DIR/build/tests/corvane-unit" --gtest_brief=1 --gtest_output="json:$logs/gtest/unit.json"
fi
if [ $sanitize_ok = 1 ]; then
  echo "--- unit under AddressSanitizer + UBSan"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "$SHELL_DIR/build-sanitize/tests/corvane-unit" --gtest_brief=1 --gtest_output="json:$logs/gtest/unit-sanitized.json"
fi
counts gtest "$logs/gtest" "$out"
for report in unit unit-sanitized; do
  want=$main_ok
  [ $report = unit-sanitized ] && want=$sanitize_ok
  # A test binary that crashed writes no report: that is a failure too.
  if [ "$want" = 1 ] && [ ! -s "$logs/gtest/$report.json" ]; then
    echo "  FAIL $report crashed"
    counts add "$out" 0 1
  fi
done

if [ $sanitize_ok = 1 ]; then
  for target in asset_path bridge_message; do
    echo "--- fuzz $target (${FUZZ_SECONDS}s)"
    corpus="$ROOT/.cache/fuzz-corpus/$target"
    mkdir -p "$corpus"
    if "$SHELL_DIR/build-sanitize/fuzz/fuzz_$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="$logs/fuzz-$target-" "$corpus" "$SHELL_DIR/tests/fuzz/corpus/$target" \
      >"$logs/fuzz-$target.log" 2>&1; then
      echo "  ok   fuzz $target"
      counts add "$out" 1 0
    else
      broken "fuzz $target" "$logs/fuzz-$target.log"
    fi
  done
fi

if [ $main_ok = 1 ]; then
  echo "--- functional"
  work="$(mktemp -d /tmp/corvane-native.XXXXXX)"
  mkdir -p "$work/home"
  functional="$logs/functional.json"
  # A home of its own: the keyring, the data folder and the engine's profile
  # never touch the real user's.
  # The X server picks a free display itself (-displayfd): choosing a number
  # first, as xvfb-run -a does, races with other test runs on the machine.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$logs/xvfb.log" &
  xvfb=$!
  for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if [ -s "$work/display" ]; then
    HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TMPDIR="$work" DISPLAY=":$(cat "$work/display")" \
      CORVANE_SHELL_BUILD="$SHELL_DIR/build" CORVANE_FUNCTIONAL_COUNTS="$functional" \
      dbus-run-session -- "$SHELL_DIR/tests/functional/session.sh" 2> >(grep -v '^dbus-daemon\[' >&2)
  fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  if [ -s "$functional" ]; then
    node -e 'const r=require(process.argv[1]);process.stdout.write(`${r.passed} ${r.failed}`)' "$functional" |
      { read -r p f; counts add "$out" "$p" "$f"; }
  else
    echo "  FAIL functional tests did not report"
    counts add "$out" 0 1
  fi
  rm -rf "$work"
fi

echo "--- windows (mingw-w64, wine)"
mkdir -p "$logs/gtest-windows"
"$SHELL_DIR/tests/windows/run.sh" "$logs/gtest-windows" >"$logs/windows.log" 2>&1
case $? in
  0) grep -E '^\[  (PASSED|FAILED) ' "$logs/windows.log" ;;
  1) broken "windows build" "$logs/windows.log" ;;
  *)
    # Without the build's progress lines, so that the program that crashed
    # and what it printed are in view.
    grep -v -E '^\[[0-9]+/[0-9]+\] ' "$logs/windows.log" | tail -80
    counts add "$out" 0 1
    ;;
esac
counts gtest "$logs/gtest-windows" "$out"

cat "$out"
echo
