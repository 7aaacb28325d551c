#!/usr/bin/env bash
# Configures and builds one configuration:
#   native   portable code, CLI and unit tests with ASan + UBSan (build/native)
#   windows  everything cross-compiled with MinGW-w64 (build/windows)
#   bench    native Release with the benchmarks (build/bench)
#   linux    native Release of the release programs, the CLI linked statically (build/linux)
#   fuzz     libFuzzer targets with clang-19 (build/fuzz)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kind=${1:-native}
shift || true
jobs=$(nproc)
# TB_BUILD_DIR lets several people build side by side in one checkout.
dir=${TB_BUILD_DIR:-$root/build/$kind}
case "$kind" in
  native)
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null ;;
  windows)
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null ;;
  bench)
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTB_BUILD_TESTS=OFF \
      -DTB_BUILD_BENCH=ON >/dev/null ;;
  linux)
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTB_BUILD_TESTS=OFF \
      -DTB_STATIC_CLI=ON >/dev/null ;;
  fuzz)
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_BUILD_TESTS=OFF \
      -DTB_BUILD_FUZZ=ON -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 >/dev/null ;;
  *) echo "usage: build.sh native|windows|bench|linux|fuzz [targets...]" >&2; exit 2 ;;
esac
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "$@"
else
  cmake --build "$dir" -j "$jobs"
fi
