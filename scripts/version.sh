#!/usr/bin/env bash
# Prints the project version (the VERSION of project() in CMakeLists.txt).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sed -n 's/^project(TallowBrook VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt"
