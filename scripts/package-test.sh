#!/usr/bin/env bash
# Tests the release packages.  Unpacks dist/TallowBrook-<version>-win64.zip
# (or the zip given) into a fresh folder and runs both programs from there
# under Wine: the CLI prints its version and checks a real save, the probe
# checks the folder, the version resources and icons, and that the window
# starts and shows its title.  Starts a private Xvfb when there is no display.
# Then unpacks dist/tallowbrook-cli-<version>-linux-x86_64.tar.gz (or the
# tarball given second) into a fresh folder and runs the static CLI from
# there: --version, check, dump and scan.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
version=$(bash scripts/version.sh)
name="TallowBrook-$version-win64"
zip_path=${1:-$root/dist/$name.zip}
linux_name="tallowbrook-cli-$version-linux-x86_64"
tar_path=${2:-$root/dist/$linux_name.tar.gz}
build=${TB_BUILD_DIR:-$root/build/windows}
TB_BUILD_DIR=$build bash scripts/build.sh windows tb-package-probe >/dev/null

fail() { echo "package test FAILED: $*" >&2; exit 1; }
# The sorted listing of a package must be exactly the names given after it.
expect_listing() {
  local what=$1 listing=$2 expected
  shift 2
  expected=$(printf '%s\n' "$@" | sort)
  [ "$listing" = "$expected" ] || fail "the $what holds"$'\n'"$listing"
}
fresh_folder() { rm -rf "$1" && mkdir -p "$1"; }

expect_listing zip "$(unzip -Z1 "$zip_path" | sort)" \
  "$name/LICENSE" "$name/README.txt" "$name/TallowBrook.exe" "$name/tallowbrook-cli.exe"
echo "ok: the zip holds exactly $name/ with the two programs, README.txt and LICENSE"

unpacked="$root/build/package-test"
fresh_folder "$unpacked"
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

expect_listing tarball "$(tar -tzf "$tar_path" | sort)" \
  "$linux_name/" "$linux_name/LICENSE" "$linux_name/README.txt" "$linux_name/tallowbrook-cli"
echo "ok: the tarball holds exactly $linux_name/ with tallowbrook-cli, README.txt and LICENSE"
unpacked_linux="$root/build/package-test-linux"
fresh_folder "$unpacked_linux"
tar -xzf "$tar_path" -C "$unpacked_linux"
cli="$unpacked_linux/$linux_name/tallowbrook-cli"
[ -x "$cli" ] || fail "tallowbrook-cli is not executable"
! readelf -l "$cli" | grep -q 'INTERP' || fail "tallowbrook-cli is not linked statically"
grep -q 'MIT License' "$unpacked_linux/$linux_name/LICENSE" || fail "LICENSE is not the MIT License"
grep -q '【中文】' "$unpacked_linux/$linux_name/README.txt" || fail "README.txt lacks Chinese"
out=$("$cli" --version)
[ "$out" = "tallowbrook-cli $version" ] || fail "linux --version printed: $out"
out=$("$cli" check "$save" --json)
case "$out" in
  '{"ok":true,"amf":3,'*) ;;
  *) fail "linux check printed: $out" ;;
esac
rows=$("$cli" dump "$save" --json | wc -l)
[ "$rows" -gt 0 ] || fail "linux dump printed nothing"
scan_out=$("$cli" scan "$root/../shared/corpus" 2>"$unpacked_linux/scan.err")
found=$(printf '%s\n' "$scan_out" | grep -c '\.sol$')
[ "$found" -eq "$(find "$root/../shared/corpus" -type f -iname '*.sol' | wc -l)" ] ||
  fail "linux scan found $found saves"
grep -q "找到 $found 个 .sol 文件" "$unpacked_linux/scan.err" || fail "linux scan summary: $(cat "$unpacked_linux/scan.err")"
echo "ok: the static Linux CLI prints its version, checks and dumps a real save, and scans the corpus ($found saves)"
echo "package test passed"
