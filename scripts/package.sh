#!/usr/bin/env bash
# Builds the release packages and prints their paths:
#   dist/TallowBrook-<version>-win64.zip (MinGW-w64), the folder
#     TallowBrook-<version>-win64/ with TallowBrook.exe, tallowbrook-cli.exe,
#     README.txt and LICENSE;
#   dist/tallowbrook-cli-<version>-linux-x86_64.tar.gz, the folder
#     tallowbrook-cli-<version>-linux-x86_64/ with tallowbrook-cli (linked
#     statically), README.txt and LICENSE.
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

# The Linux command line: one static program, so no glibc version to meet.
linux_name="tallowbrook-cli-$version-linux-x86_64"
linux_build=${TB_LINUX_BUILD_DIR:-$root/build/linux}
TB_BUILD_DIR=$linux_build bash scripts/build.sh linux tallowbrook-cli >&2
linux_stage="$root/build/package-linux/$linux_name"
rm -rf "$root/build/package-linux"
mkdir -p "$linux_stage"
cp "$linux_build/tallowbrook-cli" "$linux_stage/tallowbrook-cli"
strip --strip-debug "$linux_stage/tallowbrook-cli"
sed -e "s/@VERSION@/$version/" packaging/README-linux.txt >"$linux_stage/README.txt"
cp LICENSE "$linux_stage/LICENSE"
chmod 0755 "$linux_stage/tallowbrook-cli"
chmod 0644 "$linux_stage/README.txt" "$linux_stage/LICENSE"
find "$linux_stage" -exec touch -h -d "@$epoch" {} +
tar_path="$root/dist/$linux_name.tar.gz"
(cd "$root/build/package-linux" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
  -cf - "$linux_name" | gzip -n -9 >"$tar_path")
echo "$tar_path"
