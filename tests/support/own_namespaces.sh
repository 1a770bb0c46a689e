#!/bin/sh
# Runs a test program in process and network namespaces of its own, so that
# what it looks for by name (a process called cs2, the program's fixed game
# port, OBS's port) is only what it started itself, whatever else runs on
# the machine, and whatever it started ends with it.
#   own_namespaces.sh --check      exits 0 when the machine allows them
#   own_namespaces.sh <program> [arguments...]
# Where the machine does not allow them (no user namespaces for a user that
# is not root), the program runs as it is.
flags="--pid --fork --mount-proc --kill-child --net"
if [ "$(id -u)" != 0 ]; then flags="--user --map-root-user $flags"; fi
if [ "$1" = "--check" ]; then
  # shellcheck disable=SC2086
  exec unshare $flags sh -c 'ip link set lo up' >/dev/null 2>&1
fi
if [ -n "${QIVO_OWN_NAMESPACES:-}" ] || ! command -v ip >/dev/null 2>&1 ||
   ! unshare $flags sh -c 'ip link set lo up' >/dev/null 2>&1; then
  exec "$@"
fi
export QIVO_OWN_NAMESPACES=1
# The shell stays as the namespace's first process: it reaps what the test
# leaves orphaned, so a process the test ended is gone from the table.
# shellcheck disable=SC2086
exec unshare $flags sh -c 'ip link set lo up && "$@"' own_namespaces "$@"
