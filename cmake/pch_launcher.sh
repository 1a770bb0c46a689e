#!/usr/bin/env bash
# Compiler launcher of the targets with a precompiled header:
#   pch_launcher.sh <ccache> <compiler> <arguments...>
# Runs the compilation through the cache; when it builds a precompiled
# header (-x c++-header ... -o <file>.gch), it also writes <file>.gch.sum,
# the digest of that header's preprocessed text (the same arguments, -E -P).
# The cache keys every object built on the header by that digest
# (CCACHE_PCH_EXTERNAL_CHECKSUM) rather than by the header's bytes, which
# differ from one checkout's path to another's for the same sources.
set -uo pipefail
args=("$@")
pch="" out=""
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    c++-header) [[ $i -gt 0 && "${args[i - 1]}" == -x ]] && pch=yes ;;
    -o) out=${args[i + 1]:-} ;;
  esac
done
if [[ -z "$pch" || "$out" != *.gch ]]; then
  exec "$@"
fi
# The header's build names the header itself (-include): were the previous
# build's compiled header still beside it, the cache would take this build
# for one that uses it, preprocess it to a mere reference to that old file
# and serve the old header again.
rm -f "$out" "$out.sum"
"$@" || exit $?
pre=() skip=""
for a in "${args[@]:1}"; do
  if [[ -n "$skip" ]]; then skip=""; continue; fi
  case "$a" in
    -o | -MF | -MT | -MQ) skip=yes; continue ;;
    -c | -MD | -MMD) continue ;;
  esac
  pre+=("$a")
done
digest=$("${pre[@]}" -E -P -o - 2>/dev/null | sha256sum) || exit 0
printf '%s\n' "${digest%% *}" >"$out.sum.tmp" && mv -f "$out.sum.tmp" "$out.sum"
