#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing, checks that
# no source includes a header of a higher floor (scripts/check-layers.sh), then
#   1. the native suites (ASan + UBSan), and the benchmarks built (not run),
#   2. the cross-built suites and the real window under Wine (on Xvfb),
#   3. the release package, unpacked and run under Wine,
#   4. a short run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

echo "== layers"
bash scripts/check-layers.sh

echo "== native build and tests"
bash scripts/build.sh native
(cd build/native && ctest --output-on-failure --timeout 300)

echo "== benchmarks built, not run (so that they keep compiling)"
bash scripts/build.sh bench

echo "== Windows build and tests under Wine"
bash scripts/build.sh windows
xvfb_pid=""
cleanup() {
  WINEPREFIX="$root/build/wineprefix" wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
# The window tests need a screen; without one a private Xvfb serves.
source scripts/private-display.sh
# Prepare the prefix and start one persistent Wine server with its system
# processes before ctest runs anything: every test process then starts fast,
# and no long-lived Wine process is started with a test's output pipes.
bash scripts/wine-prefix.sh >/dev/null
# A server of the prefix still running (an earlier run's, a program started
# by run.sh) would make `wineserver -p` exit 2 without a word: stopped first.
WINEPREFIX="$root/build/wineprefix" wineserver -k 2>/dev/null || true
WINEPREFIX="$root/build/wineprefix" wineserver -w 2>/dev/null || true
WINEPREFIX="$root/build/wineprefix" wineserver -p
bash scripts/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1 || true
(cd build/windows && ctest --output-on-failure --timeout 300)

echo "== release package, unpacked and run under Wine"
bash scripts/package.sh
bash scripts/package-test.sh

echo "== fuzz smoke run"
bash scripts/fuzz.sh "${TB_FUZZ_SECONDS:-20}"

echo "all test stages passed"
