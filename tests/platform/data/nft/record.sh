#!/usr/bin/env bash
# Records the nft JSON rulesets beside this script from real rulesets: each is built inside a
# private network namespace (unshare -n, as root) by nft, ufw or iptables-nft, and listed there
# with `nft -j list ruleset`. The host's own ruleset is never touched; ufw's configuration folder
# is a private copy mounted over /etc/ufw in a private mount namespace.
#   tests/platform/data/nft/record.sh   (needs root, nftables, ufw and iptables)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# record <name> <commands run in the namespace>
record() {
  local name=$1
  shift
  unshare -n -m bash -euo pipefail -c "
    mount --make-rprivate /
    cp -a /etc/ufw '$work/ufw' 2>/dev/null && mount --bind '$work/ufw' /etc/ufw
    ip link set lo up
    $*
    nft -j list ruleset > '$here/$name.json'"
  rm -rf "$work/ufw"
  echo "$name.json: $(wc -c < "$here/$name.json") bytes"
}

inet_drop='nft add table inet filter
  nft add chain inet filter input "{ type filter hook input priority 0; policy drop; }"
  nft add rule inet filter input ct state established,related accept
  nft add rule inet filter input iifname lo accept'

record empty true
record inet_drop "$inet_drop"
record inet_port "$inet_drop; nft add rule inet filter input tcp dport 8080 accept"
record inet_port_set "$inet_drop; nft add rule inet filter input tcp dport { 22, 8080, 631 } accept"
record inet_port_range "$inet_drop; nft add rule inet filter input tcp dport 8000-8100 accept"
record inet_iifname "$inet_drop; nft add rule inet filter input iifname eth0 tcp dport 8080 accept"
# The port accepted in a chain reached by a jump, from a named set.
record inet_jump_named_set "$inet_drop
  nft add set inet filter ports '{ type inet_service; elements = { 443, 8080 } }'
  nft add chain inet filter services
  nft add rule inet filter services tcp dport @ports accept
  nft add rule inet filter input meta l4proto tcp jump services"
# Not open: the accept stands behind a packet mark, or after a drop of the port.
record inet_mark_guard "$inet_drop; nft add rule inet filter input meta mark 0x1 tcp dport 8080 accept"
record inet_drop_first "$inet_drop
  nft add rule inet filter input tcp dport 8080 drop
  nft add rule inet filter input tcp dport 8080 accept"
# An accept policy with a last rule that rejects everything else.
record ip_reject_last 'nft add table ip filter
  nft add chain ip filter input "{ type filter hook input priority 0; policy accept; }"
  nft add rule ip filter input tcp dport 22 accept
  nft add rule ip filter input counter reject'
record ufw_enabled 'ufw --force enable >/dev/null; ufw allow 8080/tcp >/dev/null'
record ufw_enabled_no_port 'ufw --force enable >/dev/null'
# The chains Docker makes: a forward policy of drop, the input hook left open.
record docker_forward 'iptables -P FORWARD DROP
  for c in DOCKER DOCKER-ISOLATION-STAGE-1 DOCKER-ISOLATION-STAGE-2 DOCKER-USER; do iptables -N $c; done
  iptables -A FORWARD -j DOCKER-USER
  iptables -A FORWARD -j DOCKER-ISOLATION-STAGE-1
  iptables -A FORWARD -o docker0 -m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT
  iptables -A FORWARD -o docker0 -j DOCKER
  iptables -A FORWARD -i docker0 ! -o docker0 -j ACCEPT
  iptables -A FORWARD -i docker0 -o docker0 -j ACCEPT
  iptables -A DOCKER-ISOLATION-STAGE-1 -i docker0 ! -o docker0 -j DOCKER-ISOLATION-STAGE-2
  iptables -A DOCKER-ISOLATION-STAGE-1 -j RETURN
  iptables -A DOCKER-ISOLATION-STAGE-2 -o docker0 -j DROP
  iptables -A DOCKER-ISOLATION-STAGE-2 -j RETURN
  iptables -A DOCKER-USER -j RETURN
  iptables -t nat -N DOCKER
  iptables -t nat -A PREROUTING -m addrtype --dst-type LOCAL -j DOCKER
  iptables -t nat -A POSTROUTING -s 172.17.0.0/16 ! -o docker0 -j MASQUERADE
  iptables -t nat -A DOCKER -i docker0 -j RETURN'
