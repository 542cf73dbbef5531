#!/usr/bin/env bash
# xdotool as a window that misses input: every PELRANO_DROP_EVERY-th command that clicks or
# presses a key (counted in PELRANO_DROP_COUNTER) does nothing; every other command is the real
# xdotool's. A script that waits for what its clicks and keys change must make a missed one again.
# Installed on the PATH as "xdotool".
set -u
real=/usr/bin/xdotool
acts=0
for argument in "$@"; do
  [[ $argument == click || $argument == key ]] && acts=1
done
if ((acts)); then
  count=$(($(cat "$PELRANO_DROP_COUNTER" 2>/dev/null || echo 0) + 1))
  echo "$count" >"$PELRANO_DROP_COUNTER"
  if ((count % PELRANO_DROP_EVERY == 0)); then
    echo "xdotool dropped: $*" >>"$PELRANO_DROP_COUNTER.log"
    exit 0
  fi
fi
exec "$real" "$@"
