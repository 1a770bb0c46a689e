#!/usr/bin/env bash
# scripts/check_floors.sh on small trees: a clean one passes; an upward
# include between two folders or two subfolders (in each form the compiler
# takes, from any kind of source file), a lower floor that reaches up through
# a file standing in the folder itself, an object that needs a symbol only a
# higher floor defines, a subfolder in no floor and a folder with subfolders
# but no order each fail, naming what is wrong.
set -uo pipefail
check=${1:?usage: check_floors_test.sh path/to/check_floors.sh}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0

tree() {
  rm -rf "$root/t" && mkdir -p "$root/t/src/low" "$root/t/src/high/base" "$root/t/src/high/top"
  cat >"$root/t/README.md" <<'MD'
# Tree

## How it is built

1. `low`: the ground.
2. `high`: above it.

Inside `src/high/`, lowest first:

1. `base`: the ground of high.
2. `top`: above it.

### Something else

1. `top`: not an order.
MD
  echo '#pragma once' >"$root/t/src/low/l.hpp"
  printf '#include "low/l.hpp"\n' >"$root/t/src/high/base/b.hpp"
  printf '#include "high/base/b.hpp"\n#include "low/l.hpp"\n' >"$root/t/src/high/top/t.cpp"
  printf '#include "high/top/t.hpp"\n' >"$root/t/src/high/start.cpp"
  printf '#include "high/start.hpp"\n' >"$root/t/src/high/base/uses_start.cpp"
}

# expect <exit status> <text the output holds, or ""> <case> [check's arguments...]
expect() {
  local want=$1 text=$2 name=$3 out status
  shift 3
  out=$(QIVO_FLOORS_ROOT="$root/t" bash "$check" "$@" 2>&1)
  status=$?
  if [[ $status -ne $want ]] || [[ -n $text && $out != *"$text"* ]]; then
    echo "FAIL: $name: exit $status (want $want), output:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

tree
expect 0 "" "a tree whose includes all go down"

tree
printf '#include "high/top/t.hpp"\n' >"$root/t/src/high/base/up.cpp"
expect 1 'src/high/base/up.cpp:1: src/high/base includes src/high/top, a floor above it' "an upward include between subfolders"

tree
printf '  #  include "high/top/t.hpp"\n' >"$root/t/src/high/base/up.hpp"
expect 1 'src/high/base/up.hpp:1:' "an upward include written with spaces"

tree
printf '#include "high/base/b.hpp"\n' >"$root/t/src/low/up.cpp"
expect 1 'src/low includes src/high, a floor above it' "an upward include between folders of src/"

for form in '<high/top/t.hpp>' '"../top/t.hpp"'; do
  tree
  echo '#pragma once' >"$root/t/src/high/top/t.hpp"
  printf '#include %s\n' "$form" >"$root/t/src/high/base/up.cpp"
  expect 1 'src/high/base/up.cpp:1: src/high/base includes src/high/top, a floor above it' "an upward include written $form"
done

tree
printf '#include "high/top/t.hpp"\n' >"$root/t/src/high/base/parts.ipp"
expect 1 'src/high/base/parts.ipp:1: src/high/base includes src/high/top' "an upward include in an .ipp file"

tree
echo '#pragma once' >"$root/t/src/high/top/t.hpp"
printf '#pragma once\n#include "high/top/t.hpp"\n' >"$root/t/src/high/start.hpp"
expect 1 'src/high/base/uses_start.cpp:1: src/high/base reaches src/high/top, a floor above it, through src/high/start.hpp' \
  "a lower floor reaching up through a file of the folder itself"

tree
printf '#pragma once\n#include "low/l.hpp"\n' >"$root/t/src/high/start.hpp"
expect 0 "" "a file of the folder itself that stands low"

# Objects: the ground declares a function that only the floor above defines.
if command -v g++ >/dev/null && command -v nm >/dev/null; then
  objects() {
    local lib="$root/t/build/CMakeFiles/qivo_lib.dir/src"
    mkdir -p "$lib/low" "$lib/high/top"
    printf 'int ask_up();\nint low_value() { return ask_up(); }\n' >"$root/t/src/low/l.cpp"
    printf 'int ask_up() { return 1; }\n' >"$root/t/src/high/top/t.cpp"
    g++ -c -o "$lib/low/l.cpp.o" "$root/t/src/low/l.cpp" && g++ -c -o "$lib/high/top/t.cpp.o" "$root/t/src/high/top/t.cpp"
  }
  tree
  objects
  expect 1 'src/low/l.cpp: needs ask_up(), defined only above it, in src/high/top/t.cpp' \
    "an object that needs a symbol only a higher floor defines" --objects "$root/t/build"
  tree
  objects
  printf 'int ask_up() { return 2; }\n' >"$root/t/src/low/l2.cpp"
  g++ -c -o "$root/t/build/CMakeFiles/qivo_lib.dir/src/low/l2.cpp.o" "$root/t/src/low/l2.cpp"
  expect 0 "" "a symbol its own floor defines too" --objects "$root/t/build"
else
  echo "skipped: the object cases need g++ and nm"
fi

tree
mkdir -p "$root/t/src/high/extra"
expect 1 'src/high/extra/ is in no floor' "a subfolder in no floor"

tree
mkdir -p "$root/t/src/low/sub"
expect 1 'src/low/ has subfolders but no order' "a folder with subfolders and no order"

if ((failures)); then
  echo "$failures case(s) failed"
  exit 1
fi
