#!/usr/bin/env bash
# Cold, whole-process figures that anyone can reproduce: for each large
# generated save, `tallowbrook-cli check` in a fresh process, with its time,
# peak memory and page faults as the kernel accounts them (GNU time -v); the
# floor of the process (a tiny save) for comparison; apply of whole dumps;
# and every corpus save decoded once in one fresh process.
#   bash bench/cold_check.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-5}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" bench tallowbrook-cli tallowbrook-bench-saves tallowbrook-decode-once >/dev/null
bin=${TB_BUILD_DIR:-$root/build/bench}
saves=$(mktemp -d)
trap 'rm -rf "$saves"' EXIT
"$bin/bench/tallowbrook-bench-saves" "$saves"

# One line per run: milliseconds (the shell's clock around the process),
# peak KB and minor faults (the kernel's accounting, through GNU time).
measure() {
  local out start end
  start=$EPOCHREALTIME
  out=$( { /usr/bin/time -v "$@" >/dev/null; } 2>&1 )
  end=$EPOCHREALTIME
  local wall rss faults
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' <<<"$out")
  faults=$(sed -n 's/.*Minor (reclaiming a frame) page faults: //p' <<<"$out")
  echo "$wall $rss $faults"
}

report() {
  local label=$1
  shift
  local lines=()
  for _ in $(seq 1 "$runs"); do lines+=("$(measure "$@")"); done
  printf '%s\n' "${lines[@]}" | sort -n | awk -v label="$label" '
    { w[NR] = $1; r[NR] = $2; f[NR] = $3 }
    END {
      m = int((NR + 1) / 2)
      printf "%-30s %7.1f ms (min %.1f, max %.1f)  peak %6d KB  faults %5d\n", label, w[m], w[1], w[NR], r[m], f[m]
    }'
}

echo "tallowbrook-cli check, $runs fresh processes each (median):"
report "floor (tests/data/demo.sol)" "$bin/tallowbrook-cli" check "$root/tests/data/demo.sol"
for s in amf3_tree_200k amf0_tree_200k game_270k long_string_32mb; do
  report "$s ($(stat -c %s "$saves/$s.sol") B)" "$bin/tallowbrook-cli" check "$saves/$s.sol"
done

# apply of whole dumps (every row of the save, as dump --json writes them):
# unchanged, and with every number changed.
cli="$bin/tallowbrook-cli"
"$cli" dump "$saves/flat_50k.sol" --json >"$saves/flat.jsonl"
"$cli" dump "$saves/amf3_tree_200k.sol" --json >"$saves/tree.jsonl"
awk '/"kind":"(Number|Integer)"/ { sub(/,"value":.*$/, ",\"value\":\"" (NR % 100000) "\"}") } { print }' \
  "$saves/tree.jsonl" >"$saves/numbers.jsonl"
echo "tallowbrook-cli apply of a whole dump, $runs fresh processes each (median):"
report "50,000 variables, unchanged" "$cli" apply "$saves/flat_50k.sol" "$saves/flat.jsonl" -o "$saves/out.sol"
report "200,000 nodes, unchanged" "$cli" apply "$saves/amf3_tree_200k.sol" "$saves/tree.jsonl" -o "$saves/out.sol"
report "200,000 nodes, numbers changed" "$cli" apply "$saves/amf3_tree_200k.sol" "$saves/numbers.jsonl" -o "$saves/out.sol"

# apply at scale, one kind of row at a time: the time per row stays the
# same as the rows grow (see BM_Apply*Rows in cli_bench.cpp).
rows() {  # KIND N: N rows of one kind
  awk -v kind="$1" -v n="$2" 'BEGIN {
    for (i = 0; i < n; i++) {
      if (kind == "strings") printf "{\"path\":\"v%d\",\"value\":\"u%d\"}\n", i, i
      else if (kind == "integers") printf "{\"path\":\"v%d\",\"type\":\"Integer\",\"value\":\"%d\"}\n", i, i
      else if (kind == "deletes") printf "{\"op\":\"delete\",\"path\":\"v%d\"}\n", i
      else printf "{\"op\":\"add\",\"path\":\"w%d\",\"type\":\"Number\",\"value\":\"%d.5\"}\n", i, i
    }
  }'
}
echo "tallowbrook-cli apply of N rows of one kind, $runs fresh processes each (median):"
for n in 1000 5000 10000 20000 200000; do
  rows strings "$n" >"$saves/rows.jsonl"
  report "$n strings changed" "$cli" apply "$saves/flat_strings_200k.sol" "$saves/rows.jsonl" -o "$saves/out.sol"
  rows integers "$n" >"$saves/rows.jsonl"
  report "$n numbers made Integer" "$cli" apply "$saves/flat_200k.sol" "$saves/rows.jsonl" -o "$saves/out.sol"
  rows deletes "$n" >"$saves/rows.jsonl"
  report "$n variables deleted" "$cli" apply "$saves/flat_200k.sol" "$saves/rows.jsonl" -o "$saves/out.sol"
done
for n in 1000 5000 10000 20000 50000 150000; do
  rows adds "$n" >"$saves/rows.jsonl"
  report "$n adds to 50,000 variables" "$cli" apply "$saves/flat_50k.sol" "$saves/rows.jsonl" -o "$saves/out.sol"
done

corpus="$root/../shared/corpus"
if [ -d "$corpus" ]; then
  echo "the corpus, each save decoded once in one fresh process:"
  mapfile -t files < <(find "$corpus" -name '*.sol' | sort)
  for _ in $(seq 1 "$runs"); do "$bin/bench/tallowbrook-decode-once" "${files[@]}"; done
fi
