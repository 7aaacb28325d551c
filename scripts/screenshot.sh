#!/usr/bin/env bash
# Shows what a user sees:  scripts/screenshot.sh [--dpi DPI] [--select ROW] [save.sol] out.png
# Builds the program, starts it on a private virtual screen, waits until its
# window is drawn, writes the whole screen to a PNG and stops everything it
# started.  --dpi runs it at that screen DPI (96 by default; 144 and 192 are
# Windows' 150 % and 200 %), on a screen as much larger.  --select clicks row
# ROW (from 0) of the variable list first, so that the detail panel shows
# that variable.  With TB_SCREENSHOT_SCAN=1 it first presses "扫描常见目录"
# and waits for the scan (the saves under the prefix's AppData folders).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage="usage: screenshot.sh [--dpi DPI] [--select ROW] [save.sol] out.png"
select_row=""
dpi=96
dpi_given=""
while [ $# -gt 0 ]; do
  case "$1" in
    --select) select_row=${2:?$usage}; shift 2 ;;
    --dpi) dpi=${2:?$usage}; dpi_given=1; shift 2 ;;
    *) break ;;
  esac
done
case "$dpi" in
  ''|*[!0-9]*) echo "$usage" >&2; exit 2 ;;
esac
case $# in
  1) save=""; out=$1 ;;
  2) save=$1; out=$2 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
out=$(realpath -m "$out")

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" windows tallowbrook >/dev/null
exe=${TB_BUILD_DIR:-$root/build/windows}/src/window/win32/tallowbrook.exe
# A display number nobody uses.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
  display=$((display + 1))
done
# Somewhat larger than the window (1216 × 800 client area at 96 DPI, and
# as much larger at a higher DPI), which is centred.
Xvfb ":$display" -screen 0 "$((1280 * dpi / 96))x$((860 * dpi / 96))x24" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
prefix=""
# Wine reads the DPI from LogPixels when a program starts.  With --dpi it is
# set for that start only and then put back, so that run.sh, which shares
# the prefix, keeps its own.
dpi_key='HKCU\Control Panel\Desktop'
dpi_set=""
previous_dpi=""
reg() { WINEPREFIX=$prefix WINEDEBUG=-all wine reg "$@" >/dev/null 2>&1 || true; }
restore_dpi() {
  if [ -z "$dpi_set" ]; then return; fi
  if [ -n "$previous_dpi" ]; then
    reg add "$dpi_key" /v LogPixels /t REG_DWORD /d "$((previous_dpi))" /f
  else
    reg delete "$dpi_key" /v LogPixels /f
  fi
  dpi_set=""
}
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  restore_dpi
  kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  # The prefix's server outlives its last program by a few seconds; the next
  # run must start a new one on its own screen.
  if [ -n "$prefix" ]; then WINEPREFIX=$prefix timeout 30 wineserver -w 2>/dev/null || true; fi
}
trap cleanup EXIT
export DISPLAY=":$display"

for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done

# A prefix of its own: Wine keeps the screen it first saw for every process
# of a prefix (other runs use other virtual screens), so nothing of this
# prefix may start before DISPLAY points at the new screen.
export TB_WINE_UNMANAGED=0
export TB_WINEPREFIX=${TB_WINEPREFIX:-$root/build/wineprefix-app}
prefix=$("$root/scripts/wine-prefix.sh")
if [ -n "$dpi_given" ]; then
  previous_dpi=$({ WINEPREFIX=$prefix WINEDEBUG=-all wine reg query "$dpi_key" /v LogPixels 2>/dev/null || true; } |
    awk '$1 == "LogPixels" { print $3 }' | tr -d '\r')
  dpi_set=1
  reg add "$dpi_key" /v LogPixels /t REG_DWORD /d "$dpi" /f
fi
args=()
if [ -n "$save" ]; then
  args+=("$(WINEPREFIX=$prefix WINEDEBUG=-all winepath -w "$(realpath -m "$save")" 2>/dev/null)")
fi

"$root/scripts/wine-run.sh" "$exe" "${args[@]}" >/dev/null 2>&1 &
app_pid=$!

# The window exists once X knows its title; it is drawn once it is viewable
# and its children are mapped too.
window=""
for _ in $(seq 1 600); do
  window=$(xdotool search --name "TallowBrook" 2>/dev/null | head -n 1 || true)
  if [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q "IsViewable"; then
    break
  fi
  window=""
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "screenshot.sh: the program ended before its window appeared" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "screenshot.sh: no window after 60 s" >&2
  exit 1
fi
restore_dpi
# Painting follows the mapping; give the message loop a moment to finish it.
sleep 2
if [ -n "$select_row" ]; then
  # The variable list starts at (387, 190) of the 1216 × 800 client area
  # (96 DPI); below its 25-pixel header each row is 17 pixels high; all of
  # it grows with the DPI.
  xdotool mousemove --window "$window" $((447 * dpi / 96)) $(((190 + 25 + 17 * select_row + 8) * dpi / 96)) click 1
  sleep 1
fi
if [ "${TB_SCREENSHOT_SCAN:-0}" = 1 ]; then
  # The button's middle in the client area (no window manager: no frame).
  xdotool mousemove --window "$window" $((60 * dpi / 96)) $((159 * dpi / 96)) click 1
  sleep 3
  # The pointer away from the buttons, so no hover highlight shows.
  xdotool mousemove 0 0
  sleep 1
fi
import -window root "$out"
echo "$out"
