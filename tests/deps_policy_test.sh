#!/usr/bin/env bash
# scripts/deps.sh --tests installs the test peers with every service start refused (its own
# policy-rc.d) and takes that file away however it ends: the install failing, or the script
# stopped midway by a terminal's Ctrl-C, a stop or a hang-up sent to its process group. The
# package tools are stand-ins on PATH: the peers' install waits until it is stopped (or fails),
# everything else is installed at once. The policy file lies in a folder of the test's own.
set -euo pipefail
deps="$(cd "$(dirname "$0")/.." && pwd)/scripts/deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# Nothing installed: every package is missing, no package lists a file.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/dpkg"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
cat >"$work/bin/apt-get" <<'TOOL'
#!/bin/sh
case " $* " in
  *" apache2 "*)
    : >"$WORK/installing"
    [ "$PEERS" = fail ] && exit 100
    # Waits as a real install does, until the signal reaches it with its process group.
    while :; do sleep 0.1; done
    ;;
esac
exit 0
TOOL
chmod 755 "$work/bin/"*
policy="$work/policy-rc.d"

# Each run is a job of its own process group, as from a terminal (a job of a script without job
# control would ignore SIGINT).
set -m
failed=0
for ending in INT TERM HUP fail; do
  rm -f "$work/installing" "$policy"
  WORK=$work PEERS=$ending PELRANO_POLICY_RC=$policy PATH="$work/bin:$PATH" \
    "$deps" --tests >"$work/out" 2>&1 &
  pid=$!
  for _ in $(seq 1 200); do
    [[ -e $work/installing ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -e $work/installing ]]; then
    echo "$ending: the peers' install never began: $(cat "$work/out")"
    failed=1
    continue
  fi
  if [[ $ending != fail ]]; then
    if [[ ! -x $policy ]]; then
      echo "$ending: no policy-rc.d while the peers install"
      failed=1
    fi
    kill -"$ending" -- "-$pid"
  fi
  status=0
  wait "$pid" || status=$?
  if ((status == 0)); then
    echo "$ending: the script ended well: $(cat "$work/out")"
    failed=1
  fi
  if [[ -e $policy ]]; then
    echo "$ending: policy-rc.d left behind (status $status)"
    failed=1
  fi
done
exit "$failed"
