#!/usr/bin/env bash
# Fails when a source file under src/ includes a header of a room on its own
# floor or above (other than its own room).  The floors, lowest first:
#   0 text   1 base   2 sol, fileio   3 scan   4 cli, window
# A room may include its own headers and those of every lower floor; rooms
# that share a floor know nothing of each other (fileio never reads sol).
# Includes are checked in both spellings ("room/x.h" and <room/x.h>); an
# include that climbs out of its folder ("../") and a folder of src/ that is
# not in the table fail as well.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
declare -A floor=([text]=0 [base]=1 [sol]=2 [fileio]=2 [scan]=3 [cli]=4 [window]=4)
status=0
for dir in "$root"/src/*/; do
  room=$(basename "$dir")
  if [ -z "${floor[$room]+x}" ]; then
    echo "src/$room: a room without a floor (add it to scripts/check-layers.sh and the README)" >&2
    status=1
  fi
done
for room in "${!floor[@]}"; do
  [ -d "$root/src/$room" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    echo "${file#"$root"/}:$line: an include that climbs out of its folder" >&2
    status=1
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*\.\./' "$root/src/$room" || true)
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    included=$(printf '%s\n' "$rest" | sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([a-z_0-9]+)\/.*/\1/')
    [ "$included" = "$room" ] && continue
    if [ -z "${floor[$included]+x}" ]; then
      # <sys/stat.h>, <linux/fs.h> and the like: not ours.
      case "$rest" in *'"'*) ;; *) [ -d "$root/src/$included" ] || continue ;; esac
      echo "${file#"$root"/}:$line: includes a header of \"$included\", which is no room of src/" >&2
      status=1
    elif [ "${floor[$included]}" -ge "${floor[$room]}" ]; then
      echo "${file#"$root"/}:$line: $room (floor ${floor[$room]}) includes $included (floor ${floor[$included]})" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][a-z_0-9]+/' "$root/src/$room" || true)
done
[ "$status" = 0 ] && echo "layers: every include points to the same room or a lower floor"
exit "$status"
