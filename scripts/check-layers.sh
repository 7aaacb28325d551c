#!/usr/bin/env bash
# Fails when a source file under src/ includes a header of a room on its own
# floor or above (other than its own room).  The floors, lowest first:
#   0 text   1 base   2 sol   3 fileio   4 scan   5 cli, window
# A room may include its own headers and those of every lower floor.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
declare -A floor=([text]=0 [base]=1 [sol]=2 [fileio]=3 [scan]=4 [cli]=5 [window]=5)
status=0
for room in "${!floor[@]}"; do
  [ -d "$root/src/$room" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    included=$(printf '%s\n' "$rest" | sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_0-9]+)\/.*/\1/')
    [ "$included" = "$room" ] && continue
    if [ -z "${floor[$included]+x}" ]; then
      echo "${file#"$root"/}:$line: includes a header of \"$included\", which is no room of src/" >&2
      status=1
    elif [ "${floor[$included]}" -ge "${floor[$room]}" ]; then
      echo "${file#"$root"/}:$line: $room (floor ${floor[$room]}) includes $included (floor ${floor[$included]})" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_0-9]+/' "$root/src/$room" || true)
done
[ "$status" = 0 ] && echo "layers: every include points to the same room or a lower floor"
exit "$status"
