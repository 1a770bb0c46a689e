#!/usr/bin/env bash
# The folders of src/ stand in floors, lowest first, and so do the
# subfolders of every folder of src/ that has them; a file may include only
# its own folder and the folders below it, so no two folders can include
# each other, directly or through others. src/program/, the composition
# root, stands on top and may include them all. Inside a folder, the files
# standing in the folder itself (a shell's interface, a start-up) belong to
# no floor of it.
#
# The orders are written once, in the README's "How it is built" section:
# a numbered list of `name` items for src/'s folders, then one list after
# each line that begins "Inside `src/<folder>/`". Prints every include that
# goes up a floor and exits 1 when there is one, or when a folder is in no
# order. QIVO_FLOORS_ROOT names another tree to check (the script's test).
set -euo pipefail
cd "${QIVO_FLOORS_ROOT:-$(dirname "$0")/..}"

# "folder name rank" for every listed floor; the folder of src/'s own list is
# "src".
orders=$(awk '
  /^## / { inside = ($0 ~ /^## How it is built/); next }
  /^### / { inside = 0 }
  !inside { next }
  /^Inside `src\/[a-z_\/]+\/`/ { folder = $0; sub(/^Inside `src\//, "", folder); sub(/\/`.*/, "", folder); n = 0; next }
  /^[0-9]+\. `[a-z_]+`/ { name = $2; gsub(/`|:/, "", name); if (folder == "") folder = "src"; print "src/" (folder == "src" ? "" : folder "/") " " name " " ++n }
' README.md)
if [[ -z "$orders" ]]; then
  echo "README.md: no floors found in its \"How it is built\" section" >&2
  exit 1
fi

declare -A rank listed
while read -r folder name n; do
  rank["$folder$name"]=$n
  listed["$folder"]=1
done <<<"$orders"

status=0
for file in src/*; do
  if [[ -f "$file" ]]; then
    echo "$file stands outside every folder: put it in one" >&2
    status=1
  fi
done
# Every folder of src/ needs a floor in its parent's order.
while read -r dir; do
  parent="${dir%/*}/"
  if [[ -z "${rank[$dir]+set}" ]]; then
    if [[ -z "${listed[$parent]+set}" ]]; then
      echo "$parent has subfolders but no order: add one to the README's \"How it is built\"" >&2
    else
      echo "$dir/ is in no floor: add it to the README's \"How it is built\"" >&2
    fi
    status=1
  fi
done < <(find src -mindepth 1 -type d | sort)

# Every include line naming a folder of src/, checked in one pass: at each
# level where the including file and the included one part ways, the
# included side must not stand higher.
if ! grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' src --include='*.hpp' --include='*.cpp' --include='*.h' |
  awk -v orders="$orders" '
    BEGIN {
      n = split(orders, lines, "\n")
      for (i = 1; i <= n; i++) { split(lines[i], f, " "); rank[f[1] f[2]] = f[3]; listed[f[1]] = 1 }
    }
    {
      split($0, parts, ":"); file = parts[1]; line = parts[2]
      text = substr($0, length(file) + length(line) + 3)
      target = text; sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]+"/, "", target); sub(/".*/, "", target)
      n_a = split(substr(file, 5), from, "/"); n_b = split(target, to, "/")
      # Walk down while both stand in the same folder; where they part into
      # two of its subfolders, the included one must not stand higher.
      prefix = "src/"
      for (k = 1; k <= n_a && k <= n_b; k++) {
        if (k < n_a && k < n_b && from[k] == to[k]) { prefix = prefix from[k] "/"; continue }
        if (k == n_a || k == n_b || !(prefix in listed)) break
        if ((prefix to[k]) in rank && rank[prefix to[k]] > rank[prefix from[k]]) {
          printf "%s:%s: %s includes %s, a floor above it: %s\n", file, line, prefix from[k], prefix to[k], text > "/dev/stderr"
          bad = 1
        }
        break
      }
    }
    END { exit bad }'; then
  status=1
fi

if ((status == 0)); then
  echo "floors: every include of src/ goes down ($(awk '{ printf "%s%s%s", sep, $1, $2; sep = " " }' <<<"$orders"))"
fi
exit $status
