#!/usr/bin/env bash
# Installs what is missing, builds qivo (Release) and starts it. A compiler
# warning never stops this build (only the project's own checks make
# warnings errors).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build-release Release -DQIVO_BUILD_TESTS=OFF -DQIVO_WERROR=OFF
exec ./build-release/qivo "$@"
