#!/usr/bin/env bash
# Fails unless every DLL the given Windows programs import is part of Windows
# itself: the programs are linked statically and run without DLLs beside them.
set -euo pipefail
system_dlls='^(kernel32|user32|gdi32|comctl32|comdlg32|ole32|oleaut32|shell32|shlwapi|advapi32|version|msvcrt|ucrtbase|uxtheme|api-ms-win-.*)\.dll$'
status=0
for exe in "$@"; do
  # Captured first: set -e does not see a command that fails inside a
  # process substitution, and a program that cannot be read must not pass.
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
  if [ -z "$dlls" ]; then
    echo "$exe: objdump lists no imported DLLs" >&2
    exit 1
  fi
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$system_dlls"; then
      echo "$exe imports $dll, which does not come with Windows" >&2
      status=1
    fi
  done <<<"$dlls"
done
[ "$status" = 0 ] && echo "imports: only Windows system DLLs ($*)"
exit "$status"
