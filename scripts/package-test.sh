#!/usr/bin/env bash
# Tests the release package: unpacks dist/TallowBrook-<version>-win64.zip (or
# the zip given) into a fresh folder and runs both programs from there under
# Wine: the CLI prints its version and checks a real save, the probe checks
# the folder, the version resources and icons, and that the window starts
# and shows its title.  Starts a private Xvfb when there is no display.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
version=$(bash scripts/version.sh)
name="TallowBrook-$version-win64"
zip_path=${1:-$root/dist/$name.zip}
build=${TB_BUILD_DIR:-$root/build/windows}
TB_BUILD_DIR=$build bash scripts/build.sh windows tb-package-probe >/dev/null

fail() { echo "package test FAILED: $*" >&2; exit 1; }

listing=$(unzip -Z1 "$zip_path" | sort)
expected=$(printf '%s\n' "$name/LICENSE" "$name/README.txt" "$name/TallowBrook.exe" "$name/tallowbrook-cli.exe" | sort)
[ "$listing" = "$expected" ] || fail "the zip holds"$'\n'"$listing"
echo "ok: the zip holds exactly $name/ with the two programs, README.txt and LICENSE"

unpacked="$root/build/package-test"
rm -rf "$unpacked"
mkdir -p "$unpacked"
unzip -q "$zip_path" -d "$unpacked"
folder="$unpacked/$name"
bash scripts/check-imports.sh "$folder/TallowBrook.exe" "$folder/tallowbrook-cli.exe"
grep -q '【中文】' "$folder/README.txt" && grep -q '【English】' "$folder/README.txt" || fail "README.txt lacks a language"
[ "$(grep -n '【中文】' "$folder/README.txt" | cut -d: -f1)" -lt "$(grep -n '【English】' "$folder/README.txt" | cut -d: -f1)" ] ||
  fail "README.txt must put Chinese first"
grep -q 'MIT License' "$folder/LICENSE" || fail "LICENSE is not the MIT License"

cleanup() {
  if [ -n "$xvfb_pid" ]; then
    WINEPREFIX=$(bash scripts/wine-prefix.sh) wineserver -k 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
source scripts/private-display.sh
run() { bash scripts/wine-run.sh "$@" </dev/null; }

out=$(run "$folder/tallowbrook-cli.exe" --version)
[ "$out" = "tallowbrook-cli $version" ] || fail "--version printed: $out"
echo "ok: tallowbrook-cli --version prints $out"
save="$root/../shared/corpus/flash-lso/AS3-Demo.sol"
[ -f "$save" ] || fail "no corpus save at $save"
out=$(run "$folder/tallowbrook-cli.exe" check "$save" --json)
case "$out" in
  '{"ok":true,"amf":3,'*) echo "ok: the packaged CLI checks a real save: $out" ;;
  *) fail "check printed: $out" ;;
esac
windows_folder=$(WINEPREFIX=$(bash scripts/wine-prefix.sh) WINEDEBUG=-all winepath -w "$folder" 2>/dev/null)
run "$build/tests/tb-package-probe.exe" "$windows_folder" "$version" || fail "the probe found problems"
echo "package test passed"
