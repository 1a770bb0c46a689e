#!/usr/bin/env bash
# Installs what is missing, builds, and checks everything: that every
# include of src/ and every object of its library goes down the floors
# (scripts/check_floors.sh), the Release build
# exactly as run.sh builds it (with the tests and benchmarks, warnings as
# errors), every benchmark once (briefly, failing on an error or a skip), one
# headless start and stop of that executable, its cost at rest with its
# window open (printed, bench/idle_cost.sh), every test in that
# build, and every test again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (that build without the benchmarks). Prints
# each build's and each test run's wall time and the cores it used. Exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --test

jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

echo "== floors of src/"
./scripts/check_floors.sh
# The compiler cache's hits and misses so far: "<hits> <misses>".
ccache_counts() {
  command -v ccache >/dev/null 2>&1 || { echo "0 0"; return; }
  ccache --print-stats 2>/dev/null |
    awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { h += $2 } $1 == "cache_miss" { m += $2 }
         END { print h + 0, m + 0 }'
}
# Builds one folder through build.sh and prints its wall time, the cores it
# used and how many of its compilations the compiler cache served.
timed_build() {
  local start=$SECONDS before after hits misses
  before=$(ccache_counts)
  ./scripts/build.sh "$@"
  after=$(ccache_counts)
  read -r hits misses <<<"$(awk -v b="$before" -v a="$after" 'BEGIN { split(b, x, " "); split(a, y, " "); print y[1] - x[1], y[2] - x[2] }')"
  local rate="no compilations"
  if ((hits + misses > 0)); then rate="$((100 * hits / (hits + misses))) % of $((hits + misses)) compilations from the cache ($misses compiled)"; fi
  echo "build $1: $((SECONDS - start)) s wall on $(nproc) cores; compiler cache: $rate"
}
echo "== build (Release as run.sh builds it, with tests and benchmarks; warnings are errors)"
timed_build build Release -DQIVO_BUILD_BENCH=ON -DQIVO_WERROR=ON
# Only the tests run in this build: the benchmarks are left out of it.
echo "== floors of src/, in the Release build's objects"
./scripts/check_floors.sh --objects build
echo "== build (address and undefined-behaviour sanitizers, tests only; warnings are errors)"
timed_build build-asan Debug -DQIVO_SANITIZE=ON -DQIVO_BUILD_BENCH=OFF -DQIVO_WERROR=ON

# The TCP ports process $1 listens on at 127.0.0.1 or on every interface.
listening_ports() {
  local pid=$1 inodes
  inodes=$(find "/proc/$pid/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n' || true)
  [[ -n "$inodes" ]] || return 0
  awk -v inodes="$inodes" '
    BEGIN { n = split(inodes, list, "\n"); for (i = 1; i <= n; i++) if (list[i] != "") want[list[i]] = 1 }
    FNR > 1 && $4 == "0A" && ($10 in want) {
      split($2, local, ":")
      if (local[1] == "0100007F" || local[1] == "00000000") print local[2]
    }' /proc/net/tcp | while read -r hex; do echo $((16#$hex)); done
}

# Starts the Release executable as a user would without a display, with its
# own temp home: it must say it runs headless and listen for the game within
# 10 s (on 42775, or on the port the system gave it when 42775 is taken), then
# end with exit code 0 within 10 s of SIGTERM.
headless_start_check() {
  local exe=$1 tmp pid code=0 waited=0 ports="" said=""
  tmp=$(mktemp -d)
  mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/state" "$tmp/run"
  chmod 700 "$tmp/run"
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" \
    XDG_STATE_HOME="$tmp/state" XDG_RUNTIME_DIR="$tmp/run" \
    "$exe" >"$tmp/out" 2>"$tmp/err" </dev/null &
  pid=$!
  while ((waited < 100)); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    grep -qs "running headless" "$tmp/err" && said=yes
    ports=$(listening_ports "$pid" | tr '\n' ' ')
    if [[ -n "$said" && -n "$ports" ]]; then break; fi
    sleep 0.1
    waited=$((waited + 1))
  done
  local ok=yes
  if [[ -z "$said" ]]; then echo "headless start: no headless line within 10 s" >&2; ok=""; fi
  if [[ " $ports " == *" 42775 "* ]]; then
    echo "headless start: listening on 127.0.0.1:42775"
  elif [[ -n "$ports" ]] && awk -v port=":$(printf '%04X' 42775)" \
      'FNR > 1 && $4 == "0A" && substr($2, length($2) - 4) == port { found = 1 } END { exit !found }' /proc/net/tcp; then
    echo "headless start: 42775 is taken by another program; listening on ${ports% }"
  else
    ports=${ports% }
    echo "headless start: not listening on 127.0.0.1:42775 within 10 s (ports: ${ports:-none})" >&2
    ok=""
  fi
  if kill -TERM "$pid" 2>/dev/null; then
    waited=0
    while kill -0 "$pid" 2>/dev/null && ((waited < 100)); do
      sleep 0.1
      waited=$((waited + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null || true
      echo "headless start: still running 10 s after SIGTERM" >&2
      ok=""
    fi
    wait "$pid" || code=$?
  else
    wait "$pid" || code=$?
    echo "headless start: the program ended before it was asked to (exit $code)" >&2
    ok=""
  fi
  if [[ -n "$ok" && $code -ne 0 ]]; then echo "headless start: exit $code on SIGTERM, not 0" >&2; ok=""; fi
  if [[ -z "$ok" ]]; then
    echo "--- its standard error:" >&2
    cat "$tmp/err" >&2
  fi
  rm -rf "$tmp"
  [[ -n "$ok" ]]
}

# Runs every benchmark program of build/bench once, briefly; fails when one
# exits non-zero or reports an error or a skip, so a broken benchmark
# cannot land.
run_benchmarks_once() {
  local exe out ok=yes start
  for exe in build/bench/qivo_*_bench; do
    [[ -x "$exe" ]] || continue
    start=$SECONDS
    printf '%s ... ' "${exe#build/bench/}"
    if ! out=$("$exe" --benchmark_min_time=0.001 --benchmark_format=json 2>/dev/null); then
      echo "failed"
      echo "benchmarks: $exe failed" >&2
      ok=""
      continue
    fi
    if grep -Eq '"error_occurred": *true|"skipped": *true' <<<"$out"; then
      echo "benchmarks: $exe reported an error or a skip:" >&2
      grep -E '"name"|"error_message"' <<<"$out" | grep -B1 '"error_message"' >&2 || true
      ok=""
    fi
    echo "$((SECONDS - start)) s"
  done
  [[ -n "$ok" ]]
}

status=0
echo "== every benchmark once, briefly (each program with its time)"
run_benchmarks_once || status=1
echo "== headless start and stop of the Release executable"
headless_start_check build/qivo || status=1
echo "== what the program costs at rest (its main window on a private X server; figures only, never a failure on them)"
bench/idle_cost.sh build/qivo || status=1
echo "== tests"
start=$SECONDS
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300) || status=1
echo "tests: $((SECONDS - start)) s wall on $jobs cores"
echo "== tests under sanitizers"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
start=$SECONDS
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
echo "tests under sanitizers: $((SECONDS - start)) s wall on $jobs cores"
exit $status
