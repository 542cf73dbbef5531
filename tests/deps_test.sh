#!/usr/bin/env bash
# scripts/run installs only what the program needs: no package of its list is also a test
# package, and none brings a system service but the two the program talks to (CUPS, which it
# prints through, and Avahi, which announces it). A server that only tests start (a mail,
# web, directory or proxy server) belongs to scripts/test's list alone.
set -euo pipefail
deps="$(dirname "$0")/../scripts/deps.sh"

mapfile -t program < <("$deps" --list program)
mapfile -t tests < <("$deps" --list tests)
mapfile -t peers < <("$deps" --list peers)
((${#program[@]} && ${#tests[@]} && ${#peers[@]})) || { echo "a list is empty"; exit 1; }

failed=0
both=$(printf '%s\n' "${program[@]}" | sort | comm -12 - <(printf '%s\n' "${tests[@]}" | sort))
if [[ -n $both ]]; then
  echo "In both lists: $both"
  failed=1
fi

# The units the program's own services may bring.
allowed='^(cups|cups-browsed|avahi-daemon)\.(service|socket|path)$'
for p in "${program[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || continue
  while read -r unit; do
    name=$(basename "$unit")
    if ! [[ $name =~ $allowed ]]; then
      echo "$p, which scripts/run installs, brings the system service $name"
      failed=1
    fi
  done < <(dpkg -L "$p" 2>/dev/null | grep -E '^/(usr/)?lib/systemd/system/[^/]+\.(service|socket)$' || true)
done

exit "$failed"
