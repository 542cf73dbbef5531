#!/usr/bin/env bash
# scripts/run with files (the desktop application) outside a graphical session says that one is
# needed and ends at once, before it builds or installs anything.
set -euo pipefail
run="$(cd "$(dirname "$0")/.." && pwd)/scripts/run"
failed=0
for arguments in "file.txt" "one.txt two.txt"; do
  status=0
  # shellcheck disable=SC2086 # each word an argument
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$run" $arguments 2>&1) || status=$?
  if ((status != 1)); then
    echo "scripts/run $arguments: status $status, not 1: $out"
    failed=1
  fi
  if [[ $out != *"needs a graphical session"* ]]; then
    echo "scripts/run $arguments: no word of the graphical session: $out"
    failed=1
  fi
done
exit "$failed"
