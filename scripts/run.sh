#!/usr/bin/env bash
# Installs what is missing, builds qivo (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build-release Release -DQIVO_BUILD_TESTS=OFF
exec ./build-release/qivo "$@"
