#!/usr/bin/env bash
# Configures and builds one build folder: build.sh <folder> <build type> [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
type=$2
shift 2
if [[ ! -f "$dir/build.ninja" ]]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
else
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
fi
cmake --build "$dir" -j "$(nproc)"
