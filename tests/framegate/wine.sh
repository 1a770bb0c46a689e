#!/usr/bin/env bash
# Runs the Windows build of the virtual camera's tests under Wine for ctest.
#   wine.sh setup <state file>        makes a temp Wine prefix and starts its server
#   wine.sh run <state file> <exe> [args...]
#   wine.sh stop <state file>         ends the server and removes the prefix
# When Wine cannot start, setup records why, and each run prints the reason
# and exits 77 (skipped).
set -uo pipefail
WINE=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cmd=$1 state=$2
shift 2

case "$cmd" in
  setup)
    rm -f "$state"
    if [[ ! -x $WINE || ! -x $WINESERVER ]]; then
      echo "skip Wine is not installed ($WINE, $WINESERVER)" >"$state"
      exit 0
    fi
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/qivo-wine.XXXXXX")
    export WINEPREFIX=$prefix
    if ! timeout 300 "$WINE" wineboot -i >/dev/null 2>&1 </dev/null; then
      echo "skip Wine could not start (wineboot failed in $prefix)" >"$state"
      "$WINESERVER" -k >/dev/null 2>&1 </dev/null
      rm -rf "$prefix"
      exit 0
    fi
    # A persistent server, its output discarded: a server inheriting ctest's
    # pipes would keep ctest waiting.
    "$WINESERVER" -p >/dev/null 2>&1 </dev/null
    echo "prefix $prefix" >"$state"
    ;;
  run)
    if [[ ! -f $state ]]; then
      echo "Wine was not set up (no $state)"
      exit 77
    fi
    read -r kind value <"$state"
    if [[ $kind == skip ]]; then
      echo "skipped: $value"
      exit 77
    fi
    export WINEPREFIX=$value
    exec "$WINE" "$@" </dev/null
    ;;
  stop)
    if [[ -f $state ]]; then
      read -r kind value <"$state"
      if [[ $kind == prefix ]]; then
        WINEPREFIX=$value "$WINESERVER" -k >/dev/null 2>&1 </dev/null
        rm -rf "$value"
      fi
      rm -f "$state"
    fi
    ;;
esac
