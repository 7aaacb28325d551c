#!/usr/bin/env bash
# Builds the Windows program and runs it under Wine:  scripts/run.sh [save.sol]
# Installs what is missing first.  With no $DISPLAY the window goes to a
# private virtual screen (Xvfb).  A save path is given as a Linux path.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" windows tallowbrook >/dev/null
exe=${TB_BUILD_DIR:-$root/build/windows}/src/window/win32/tallowbrook.exe

xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  display=90
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$display"
  for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

# A prefix of its own: Wine keeps the screen it first saw for every process
# of a prefix, and the test runs use other (virtual) screens.
export TB_WINE_UNMANAGED=0
export TB_WINEPREFIX=${TB_WINEPREFIX:-$root/build/wineprefix-app}
prefix=$("$root/scripts/wine-prefix.sh")
args=()
if [ $# -gt 0 ]; then
  # The program takes Windows paths; Wine maps the Linux file system to Z:.
  args+=("$(WINEPREFIX=$prefix WINEDEBUG=-all winepath -w "$(realpath -m "$1")" 2>/dev/null)")
fi
"$root/scripts/wine-run.sh" "$exe" "${args[@]}"
