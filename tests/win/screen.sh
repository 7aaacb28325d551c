#!/usr/bin/env bash
# Runs the Screen suite of test_win on a screen of its own:
#   screen.sh TEST_WIN.EXE WIDTH HEIGHT DPI OUTPUT_DIR
# Wine takes the screen's size when its server starts and the DPI from
# LogPixels when a program starts, so the suite gets a private Xvfb of that
# size, a copy of the test prefix with its own server, and LogPixels set.
# Without a window manager the work area is the whole screen (the native
# tests cover taskbars).  Screenshots (PNG) and the prefix stay in OUTPUT_DIR.
set -euo pipefail
exe=$1 width=$2 height=$3 dpi=$4 out=$5
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mkdir -p "$out"
base=$(bash "$root/scripts/wine-prefix.sh")
prefix=$out/wineprefix
# Copied again whenever the test prefix was made again.
ready=$(cd "$base" && ls -d .tallowbrook-ready* 2>/dev/null | tr '\n' ' ')
if [ "$(cat "$prefix/.tallowbrook-screen-copy" 2>/dev/null)" != "$ready" ]; then
  rm -rf "$prefix"
  cp -a "$base" "$prefix"
  echo "$ready" >"$prefix/.tallowbrook-screen-copy"
fi
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
exec 3>"$out/display"
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$out/display" ] && break
  sleep 0.05
done
export DISPLAY=":$(head -n 1 "$out/display")"
for _ in $(seq 1 50); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done

wineserver -k 2>/dev/null || true
# LogPixels is set, then the server starts afresh on this screen: a prefix
# whose server started at another DPI maps coordinates between processes
# of different DPIs by that one.
/usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
cd "$out"
rm -f screen-*.bmp screen-*.png
status=0
TB_SCREEN="${width}x${height}@${dpi}" /usr/lib/wine/wine64 "$exe" --gtest_filter='Screen.*' "${@:6}" || status=$?
for shot in screen-*.bmp; do
  [ -e "$shot" ] || continue
  convert "$shot" "${shot%.bmp}.png" && rm -f "$shot"
done
exit "$status"
