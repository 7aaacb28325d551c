#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64 and writes the release package
#   dist/TallowBrook-<version>-win64.zip
# holding the folder TallowBrook-<version>-win64/ with TallowBrook.exe,
# tallowbrook-cli.exe, README.txt and LICENSE.  Prints the zip's path.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
version=$(bash scripts/version.sh)
name="TallowBrook-$version-win64"
build=${TB_BUILD_DIR:-$root/build/windows}
TB_BUILD_DIR=$build bash scripts/build.sh windows tallowbrook tallowbrook-cli >&2

stage="$root/build/package/$name"
rm -rf "$root/build/package"
mkdir -p "$stage" "$root/dist"
cp "$build/src/window/win32/tallowbrook.exe" "$stage/TallowBrook.exe"
cp "$build/tallowbrook-cli.exe" "$stage/tallowbrook-cli.exe"
x86_64-w64-mingw32-strip --strip-debug "$stage/TallowBrook.exe" "$stage/tallowbrook-cli.exe"
bash scripts/check-imports.sh "$stage/TallowBrook.exe" "$stage/tallowbrook-cli.exe" >&2
# Notepad-friendly text files: CR LF line ends.
sed -e "s/@VERSION@/$version/" -e 's/\r$//' -e 's/$/\r/' packaging/README.txt >"$stage/README.txt"
sed -e 's/\r$//' -e 's/$/\r/' LICENSE >"$stage/LICENSE"

# The same inputs give the same zip: fixed times and order, no extra fields.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
find "$stage" -exec touch -h -d "@$epoch" {} +
zip_path="$root/dist/$name.zip"
rm -f "$zip_path"
(cd "$root/build/package" && TZ=UTC zip -X -q -r -D "$zip_path" "$name/LICENSE" "$name/README.txt" \
  "$name/TallowBrook.exe" "$name/tallowbrook-cli.exe")
echo "$zip_path"
