#!/usr/bin/env bash
# Installs the Debian packages qivo needs: `setup.sh` what building and
# running need, `setup.sh --test` also what only the tests and benchmarks
# need (test frameworks and the real peers tests run against), so that a
# user's ./scripts/run.sh never installs a browser, OBS or Wine.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

# Building and running.
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libboost-dev
  libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libfmt-dev
  libsqlite3-dev
  libbz2-dev libbrotli-dev libsnappy-dev
  libturbojpeg0-dev libpng-dev libstb-dev
  libicu-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-composite0-dev dbus
  libtesseract-dev tesseract-ocr-eng
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
)

# Only the tests and benchmarks: one package a line.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  xvfb xauth
  tinyproxy
  microsocks
  g++-mingw-w64-x86-64-posix
  wine64
  python3
  python3-websockets
  chromium
  obs-studio
  libobs-dev
)

case "${1:-}" in
  "") ;;
  --test) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: $0 [--test]" >&2
    exit 2
    ;;
esac

# The front end's build: Debian's nodejs when node is missing, and Debian's
# npm only when npm is still missing once nodejs is in (a nodejs package that
# brings its own npm conflicts with it).
if ! command -v node >/dev/null 2>&1; then PACKAGES+=(nodejs); fi

# One query for the whole list: a query per package costs seconds.
declare -A installed=()
while read -r name status; do
  if [[ "$status" == "install ok installed" ]]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)

missing=()
for p in "${PACKAGES[@]}"; do
  if [[ -z "${installed[$p]:-}" ]]; then
    missing+=("$p")
  fi
done

need_npm() { ! command -v npm >/dev/null 2>&1 && ! [[ " ${missing[*]} " == *" nodejs "* ]]; }
if ((${#missing[@]} == 0)) && ! need_npm; then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

retry() {
  local n=0
  until "$@"; do
    n=$((n + 1))
    if ((n >= 4)); then
      echo "setup: '$*' failed after $n attempts" >&2
      return 1
    fi
    echo "setup: '$*' failed, retrying in $((n * 5)) s" >&2
    sleep $((n * 5))
  done
}

retry $SUDO apt-get update -q
if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  retry $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "setup: installing npm"
  retry $SUDO apt-get install -y -q --no-install-recommends npm
fi
