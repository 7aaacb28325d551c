#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing, then
#   1. the native suites (ASan + UBSan),
#   2. the cross-built suites and the real window under Wine (on Xvfb),
#   3. a short run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

echo "== native build and tests"
bash scripts/build.sh native
(cd build/native && ctest --output-on-failure --timeout 900)

echo "== Windows build and tests under Wine"
bash scripts/build.sh windows
bash scripts/wine-prefix.sh >/dev/null
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  WINEPREFIX="$root/build/wineprefix" wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break
    sleep 0.1
  done
fi
# One Wine server for the whole run: every test process then starts in a
# fraction of the time.
WINEPREFIX="$root/build/wineprefix" wineserver -p
(cd build/windows && ctest --output-on-failure --timeout 900)

echo "== fuzz smoke run"
bash scripts/fuzz.sh "${TB_FUZZ_SECONDS:-20}"

echo "all test stages passed"
