#!/usr/bin/env bash
# scripts/check-layers, run over a small tree of its own, reports each planted include that breaks
# the layers inside server/ (written from the top folder or relative to the includer) on its
# line, and passes the includes that keep them.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/bench"
cp scripts/check-layers "$work/scripts/"
: >"$work/bench/CMakeLists.txt"
for header in server/wire/envelope.h server/admission/queue_shares.h server/files/file_manager.h \
  server/requests/request_manager.h app/app_main.h; do
  mkdir -p "$work/${header%/*}"
  : >"$work/$header"
done

# "<file>|<include>|<what the report says>"; an empty report: the include passes.
cases=(
  'server/wire/relative.cpp|../admission/queue_shares.h|server/wire/ must not include server/admission/'
  'server/wire/dotted.cpp|./../requests/request_manager.h|server/wire/ must not include server/requests/'
  'server/wire/upward.cpp|../../app/app_main.h|server/ must not include app/'
  'server/wire/wire_handler.cpp|server/requests/request_manager.h|server/wire/ must not include server/requests/'
  'server/admission/shares_handlers.cpp|../files/file_manager.h|server/admission/ must not include server/files/'
  'server/files/file_handlers.cpp|server/requests/request_manager.h|'
  'server/files/upload_handler.cpp|../requests/request_manager.h|'
  'server/requests/relative.cpp|../wire/envelope.h|'
  'server/wire/beside.cpp|envelope.h|'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file include _ <<<"$entry"
  mkdir -p "$work/${file%/*}"
  printf '// planted\n#include "%s"\n' "$include" >"$work/$file"
done

out=$("$work/scripts/check-layers" 2>&1) || true
failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file include report <<<"$entry"
  if [[ -n $report ]]; then
    grep -qF "$file:2: $report" <<<"$out" || { echo "not reported: $file including \"$include\""; failures=$((failures + 1)); }
  elif grep -qF "$file:" <<<"$out"; then
    echo "reported though it keeps the layers: $file including \"$include\""
    failures=$((failures + 1))
  fi
done
if ((failures)); then
  echo "check-layers said:"
  echo "$out"
fi
echo "check-layers test: $failures of ${#cases[@]} includes judged wrongly"
((failures == 0))
