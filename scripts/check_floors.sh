#!/usr/bin/env bash
# Checks that the code of src/ goes down its floors, as the README's "How it
# is built" orders them: every include in every form, and with
# `--objects <build folder>` the symbols the library's objects need
# (scripts/check_floors.py says how). Exits 1 on a use that goes up.
set -euo pipefail
# Debian's own interpreter first (setup.sh --test installs it): another one
# first on PATH may start far slower.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
exec "$python" "$(dirname "$0")/check_floors.py" "$@"
