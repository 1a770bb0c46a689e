#!/usr/bin/env bash
# The folders of src/ stand in floors, lowest first; a file may include only
# its own folder and the folders below it, so no two folders can include
# each other, directly or through others. src/program/, the composition
# root, stands on top and may include them all. Prints every include that
# goes up a floor and exits 1 when there is one, or when a folder of src/ is
# not in the order.
set -euo pipefail
cd "$(dirname "$0")/.."

floors=(core platform web app steam game stats sync scout streaming lens program)

declare -A rank
for i in "${!floors[@]}"; do rank[${floors[$i]}]=$i; done

status=0
for dir in src/*/; do
  name=$(basename "$dir")
  if [[ -z "${rank[$name]+set}" ]]; then
    echo "src/$name/ is in no floor: add it to scripts/check_floors.sh and the README" >&2
    status=1
  fi
done
for file in src/*; do
  if [[ -f "$file" ]]; then
    echo "$file stands outside every folder: put it in one" >&2
    status=1
  fi
done

# Every include line naming a folder of src/, checked in one pass.
if ! grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' src --include='*.hpp' --include='*.cpp' --include='*.h' |
  awk -v order="${floors[*]}" '
    BEGIN { n = split(order, list, " "); for (i = 1; i <= n; i++) rank[list[i]] = i }
    {
      split($0, parts, ":"); file = parts[1]; line = parts[2]
      text = substr($0, length(file) + length(line) + 3)
      home = file; sub(/^src\//, "", home); sub(/\/.*/, "", home)
      target = text; sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]+"/, "", target); sub(/\/.*/, "", target)
      if ((home in rank) && (target in rank) && rank[target] > rank[home]) {
        printf "%s:%s: %s includes %s, a floor above it: %s\n", file, line, home, target, text > "/dev/stderr"
        bad = 1
      }
    }
    END { exit bad }'; then
  status=1
fi

if ((status == 0)); then
  echo "floors: every include of src/ goes down (${floors[*]})"
fi
exit $status
