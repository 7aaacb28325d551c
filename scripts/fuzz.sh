#!/usr/bin/env bash
# Builds the libFuzzer targets and runs them.
#   scripts/fuzz.sh [seconds per target] [target...]
# Seeds: the shared corpus of real saves plus tests/data, the same with long
# forms of their U29s, and session inputs with long forms (long_form_seeds),
# and the saves' byte arrays and XML texts (byte_array_seeds);
# findings go to build/fuzz/findings/<target>/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=()
  for f in "$root"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
dir=${TB_BUILD_DIR:-$root/build/fuzz}
TB_BUILD_DIR=$dir bash "$root/scripts/build.sh" fuzz "${targets[@]}" long_form_seeds byte_array_seeds >/dev/null
seeds=$dir/seeds
mkdir -p "$seeds"
if [ -d "$root/../shared/corpus" ]; then
  find "$root/../shared/corpus" -name '*.sol' -exec cp -f {} "$seeds/" \; 2>/dev/null || true
fi
if [ -d "$root/tests/data" ]; then
  find "$root/tests/data" -name '*.sol' -exec cp -f {} "$seeds/" \; 2>/dev/null || true
fi
# The same saves with U29s in longer forms than needed, and session inputs
# whose generated saves hold such forms.
find "$seeds" -maxdepth 1 -name '*.sol' ! -name 'long*' -print0 | xargs -0 "$dir/fuzz/long_form_seeds" "$seeds" >/dev/null
# The byte arrays and XML texts of the saves, for the layer readers.
find "$seeds" -maxdepth 1 -name '*.sol' ! -name 'long*' -print0 | xargs -0 "$dir/fuzz/byte_array_seeds" "$seeds" >/dev/null
for t in "${targets[@]}"; do
  work=$dir/work/$t
  findings=$dir/findings/$t
  mkdir -p "$work" "$findings"
  echo "fuzzing $t for ${seconds}s"
  "$dir/fuzz/$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$findings/" -print_final_stats=0 "$work" "$seeds" 2>"$dir/$t.log" || {
    echo "fuzz target $t failed; see $dir/$t.log and $findings" >&2
    tail -n 30 "$dir/$t.log" >&2
    exit 1
  }
  grep -E '^#[0-9]+ +DONE' "$dir/$t.log" | tail -n 1 || true
done
