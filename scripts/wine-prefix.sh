#!/usr/bin/env bash
# Prepares the Wine prefix used to run the Windows build (idempotent).
# Prints the prefix path.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${TB_WINEPREFIX:-$root/build/wineprefix}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Test runs hand no window to a window manager (there is none on Xvfb, and
# without one every closed window or message box waits about 2 s); the
# program started by run.sh and screenshot.sh keeps Wine's default.
unmanaged=${TB_WINE_UNMANAGED:-1}
marker="$prefix/.tallowbrook-ready-3-$unmanaged"
if [ ! -f "$marker" ]; then
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 || true
  # Chinese text: map the UI font to an installed CJK font.
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft YaHei UI' /t REG_SZ \
    /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft YaHei' /t REG_SZ \
    /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
  # A crashing test must fail, not wait for someone to close Wine's crash dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  if [ "$unmanaged" = 1 ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 || true
  fi
  wineserver -w || true
  rm -f "$prefix"/.tallowbrook-ready*
  touch "$marker"
fi
echo "$prefix"
