#!/bin/bash
# Runs a mail end-to-end program in a private network and mount namespace when it can (root,
# unshare, ip and nft): loopback up, a private hosts file that gives the name imap.dropped.test
# the address 127.0.0.99, and an nft rule that drops every packet to that address, so that a
# connection to it times out. The program learns the name from PELRANO_DROPPED_HOST. Without the
# namespace it runs as it is and its cases that need the name skip. The host's own network and
# rules are never touched.
#   account_netns.sh <program> [arguments...]
set -u
if [ "$(id -u)" = 0 ] && command -v unshare ip nft >/dev/null 2>&1 && unshare -n -m true 2>/dev/null; then
  hosts=$(mktemp)
  trap 'rm -f "$hosts"' EXIT
  { cat /etc/hosts; echo "127.0.0.99 imap.dropped.test"; } >"$hosts"
  # Readable by every user, as /etc/hosts is: Dovecot looks names up as a user of its own.
  chmod 644 "$hosts"
  unshare -n -m bash -euo pipefail -c '
    mount --make-rprivate /
    mount --bind "$1" /etc/hosts
    ip link set lo up
    nft add table inet pelrano_dropped
    nft add chain inet pelrano_dropped out "{ type filter hook output priority 0; }"
    nft add rule inet pelrano_dropped out ip daddr 127.0.0.99 drop
    shift
    PELRANO_DROPPED_HOST=imap.dropped.test exec "$@"' bash "$hosts" "$@"
  exit $?
fi
exec "$@"
