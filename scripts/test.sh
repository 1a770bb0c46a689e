#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: once in a
# normal build and once built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

echo "== build (tests and benchmarks)"
./scripts/build.sh build RelWithDebInfo -DQIVO_BUILD_BENCH=ON
echo "== build (address and undefined-behaviour sanitizers)"
./scripts/build.sh build-asan Debug -DQIVO_SANITIZE=ON

status=0
echo "== tests"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300) || status=1
echo "== tests under sanitizers"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
exit $status
