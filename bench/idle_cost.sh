#!/usr/bin/env bash
# What the program costs at rest, started as a user starts it: the given
# executable (default build/qivo) with its main window open on a private X
# server, no game, no account, a fresh data folder. After a settling time
# (15 s) it reads, over a window of 30 s, the clock ticks every process of
# the program used (the program, its web processes, its network process),
# and at the end their proportional memory (PSS, so pages shared between
# them count once; it is smaller while other programs on the machine map
# the same libraries, so their private memory is given beside it) and the
# number of web processes.
#
# It prints the figures beside the machine's load and never fails on them:
# only an executable that does not start fails; no X server skips.
#   bench/idle_cost.sh [executable] [settle seconds] [window seconds]
set -uo pipefail

exe=${1:-build/qivo}
settle=${2:-15}
window=${3:-30}

if [[ ! -x "$exe" ]]; then
  echo "idle cost: no executable at $exe" >&2
  exit 1
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "idle cost: skipped, Xvfb is not installed"
  exit 0
fi

tmp=$(mktemp -d)
xvfb_pid=""
qivo_pid=""
cleanup() {
  [[ -n "$qivo_pid" ]] && kill -TERM "$qivo_pid" 2>/dev/null && wait "$qivo_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to fd 3.
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [[ -s "$tmp/display" ]] && break
  sleep 0.1
done
if [[ ! -s "$tmp/display" ]]; then
  echo "idle cost: skipped, Xvfb did not start: $(tail -n 3 "$tmp/xvfb.log" | tr '\n' ' ')"
  exit 0
fi
display=":$(head -n 1 "$tmp/display")"

mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/state" "$tmp/run"
chmod 700 "$tmp/run"
env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  DISPLAY="$display" HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_STATE_HOME="$tmp/state" XDG_RUNTIME_DIR="$tmp/run" \
  "$exe" >"$tmp/out" 2>"$tmp/err" </dev/null &
qivo_pid=$!

# The program and every process below it.
program_tree() {
  local root=$1
  ps -e -o pid=,ppid= | awk -v root="$root" '
    { parent[$1] = $2; pids[NR] = $1 }
    END {
      keep[root] = 1; print root
      changed = 1
      while (changed) {
        changed = 0
        for (i in pids) { p = pids[i]; if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; print p; changed = 1 } }
      }
    }'
}
# "<pid> <ticks> <name>" for each process of the tree: user and system
# ticks from /proc/<pid>/stat (fields 14 and 15 after the name).
ticks_of() {
  local pid line name rest
  for pid in $(program_tree "$qivo_pid"); do
    line=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    name=${line#*(}
    name=${name%)*}
    rest=${line##*) }
    # shellcheck disable=SC2086
    set -- $rest
    echo "$pid $((${12} + ${13})) ${name// /_}"
  done
}
# "<PSS> <private>" in kB: the proportional share of every page, and the
# pages no other process maps (a figure that does not move with what else
# runs on the machine, as PSS does when other programs map the same
# libraries).
memory_of() {
  awk '$1 == "Pss:" { p = $2 } $1 == "Private_Clean:" || $1 == "Private_Dirty:" { u += $2 }
       END { print p + 0, u + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo "0 0"
}

sleep "$settle"
if ! kill -0 "$qivo_pid" 2>/dev/null; then
  echo "idle cost: the program ended within ${settle} s of its start" >&2
  tail -n 20 "$tmp/err" >&2
  qivo_pid=""
  exit 1
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
ticks_of >"$tmp/t0"
sleep "$window"
ticks_of >"$tmp/t1"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
hz=$(getconf CLK_TCK)

total_ticks=0
total_pss=0
total_private=0
web=0
printf '%-18s %8s %10s %14s %8s\n' "process" "pid" "PSS (MB)" "private (MB)" "ticks"
while read -r pid t1 name; do
  t0=$(awk -v p="$pid" '$1 == p { print $2 }' "$tmp/t0")
  used=$((t1 - ${t0:-0}))
  read -r pss private <<<"$(memory_of "$pid")"
  total_ticks=$((total_ticks + used))
  total_pss=$((total_pss + pss))
  total_private=$((total_private + private))
  [[ "$name" == WebKitWebProces* ]] && web=$((web + 1))
  printf '%-18s %8s %10.1f %14.1f %8s\n' "$name" "$pid" "$(awk -v k="$pss" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$private" 'BEGIN { print k / 1024 }')" "$used"
done <"$tmp/t1"
cpu=$(awk -v t="$total_ticks" -v hz="$hz" -v s="$window" 'BEGIN { printf "%.2f", 100 * t / (hz * s) }')
echo "idle cost: web processes $web; PSS in all $(awk -v k="$total_pss" 'BEGIN { printf "%.0f", k / 1024 }') MB" \
  "(private $(awk -v k="$total_private" 'BEGIN { printf "%.0f", k / 1024 }') MB);" \
  "CPU at rest ${cpu} % of one core ($total_ticks ticks of $((1000 / hz)) ms in ${window} s, ${settle} s after start);" \
  "load $load_before before, $load_after after, on $(nproc) cores"
