#!/bin/bash
# Runs a listener of the test program under a real avahi-daemon, in a private network namespace
# with its own D-Bus bus (the recipe of the shared test peers), and checks with avahi-browse that
# the announcement carries the listener's name, port and TXT entries and is gone after close.
# Usage: avahi_announce.sh <test program> [<helper test> <service name> <TXT pattern>...]: the
# helper test (default the net tests' DnssdAnnouncement.DISABLED_HelperListensAnnounced; switched off
# in the program's ordinary runs, the script switches it on) listens announced
# under the service name (default "PelranoLab") with TXT entries matching the extended regular
# expressions (default plid=7 and model=lab).
# PELRANO_AVAHI_WAIT_SECONDS (default 180) bounds each wait: for the daemons, the helper's start
# and close, and the announcement's coming and going. Each wait ends as soon as its condition holds.
# Exit 0: passed; 77: cannot run here; else failed.
set -euo pipefail
PROGRAM=$1
HELPER_TEST=${2:-DnssdAnnouncement.DISABLED_HelperListensAnnounced}
SERVICE=${3:-PelranoLab}
if [ $# -gt 3 ]; then TXT_PATTERNS=("${@:4}"); else TXT_PATTERNS=("plid=7" "model=lab"); fi
[ "$(id -u)" = 0 ] || { echo "needs root (network namespaces)"; exit 77; }
for tool in ip unshare dbus-daemon avahi-daemon avahi-browse; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 77; }
done
W=$(mktemp -d "${TMPDIR:-/tmp}/pelrano-avahi.XXXXXX"); chmod 755 "$W"
WAIT_SECONDS=${PELRANO_AVAHI_WAIT_SECONDS:-180}
# Runs the command until it succeeds, 50 ms apart; fails after WAIT_SECONDS.
wait_until() {
  local end=$((SECONDS + WAIT_SECONDS))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}
NA=pelranoA-$$; NB=pelranoB-$$
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  ip netns del "$NA" 2>/dev/null || true
  ip netns del "$NB" 2>/dev/null || true
  rm -rf "$W"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$W"/*.log "$W"/*.txt; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }

ip netns add "$NA"; ip netns add "$NB"
ip -n "$NA" link add veth0 type veth peer name veth0 netns "$NB"
ip -n "$NA" addr add 169.254.77.1/24 dev veth0
ip -n "$NB" addr add 169.254.77.2/24 dev veth0
for n in "$NA" "$NB"; do ip -n "$n" link set lo up; ip -n "$n" link set veth0 up; done

cat > "$W/dbus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$W/dbus.sock</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/><allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
cat > "$W/avahi-daemon.conf" <<EOF
[server]
host-name=pelranolab
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=veth0
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
[reflector]
enable-reflector=no
EOF
BUS="unix:path=$W/dbus.sock"
ip netns exec "$NA" dbus-daemon --config-file="$W/dbus.conf" --nofork --nopidfile > "$W/dbus.log" 2>&1 &
PIDS+=($!)
wait_until test -S "$W/dbus.sock" || true
ip netns exec "$NA" env DBUS_SYSTEM_BUS_ADDRESS="$BUS" unshare -m --propagation private sh -c \
  "mount -t tmpfs -o size=1m,mode=755 tmpfs /run && exec avahi-daemon -f '$W/avahi-daemon.conf' --no-chroot --no-drop-root --no-rlimits" \
  > "$W/avahi.log" 2>&1 &
PIDS+=($!)
wait_until grep -q 'Server startup complete' "$W/avahi.log" || true
grep -q 'Server startup complete' "$W/avahi.log" || fail "avahi-daemon did not start"

mkdir "$W/ctl"
# The helper runs its one case whatever shard of its program's cases the caller runs, and leaves
# the caller's premature-exit file and report alone (cmake/run_gtest.sh reads them).
ip netns exec "$NA" env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u GTEST_SHARD_STATUS_FILE \
  -u TEST_PREMATURE_EXIT_FILE -u GTEST_OUTPUT \
  DBUS_SYSTEM_BUS_ADDRESS="$BUS" PELRANO_AVAHI_HELPER_DIR="$W/ctl" \
  "$PROGRAM" --gtest_also_run_disabled_tests --gtest_filter="$HELPER_TEST" > "$W/helper.log" 2>&1 &
HELPER=$!
PIDS+=($HELPER)
wait_until test -s "$W/ctl/port" || true
[ -s "$W/ctl/port" ] || fail "the listener did not start"
PORT=$(cat "$W/ctl/port")

browse() { ip netns exec "$NA" env DBUS_SYSTEM_BUS_ADDRESS="$BUS" avahi-browse "$@" _mervolantix._tcp > "$W/browse.txt" 2>&1 || true; }
announced() {
  browse -rpt
  grep -q "^=;veth0;IPv4;$SERVICE;_mervolantix._tcp;local;pelranolab.local;169.254.77.1;$PORT;" "$W/browse.txt"
}
wait_until announced || fail "avahi-browse did not see the listener on port $PORT"
line=$(grep "^=;veth0;IPv4;$SERVICE;" "$W/browse.txt")
for pattern in "${TXT_PATTERNS[@]}"; do
  echo "$line" | grep -Eq "\"$pattern\"" || fail "TXT entry $pattern missing: $line"
done
echo "announced: $line"

touch "$W/ctl/stop"
wait_until test -e "$W/ctl/closed" || true
[ -e "$W/ctl/closed" ] || fail "the listener did not close"
withdrawn() {
  browse -pt
  ! grep -q ";$SERVICE;" "$W/browse.txt"
}
wait_until withdrawn || fail "the announcement stayed after close"
touch "$W/ctl/exit"
wait "$HELPER" || fail "the helper failed"
grep -q 'Bonjour status = 0' "$W/helper.log" || fail "no registration status 0 in the helper's log"
echo "withdrawn after close"
