#!/usr/bin/env bash
# Lists the DLLs a Windows DLL imports; fails when one of them is not a
# system DLL (the C and C++ runtimes must be linked in).
set -euo pipefail
imports=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "$imports"
bad=$(echo "$imports" | grep -viE '^(kernel32|winmm|msvcrt|user32|advapi32|ole32|oleaut32|ntdll|ucrtbase|api-ms-win-.*)\.dll$' || true)
if [[ -n $bad ]]; then
  echo "not a system DLL: $bad"
  exit 1
fi
