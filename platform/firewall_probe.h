#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors/system_result.h"

namespace pelrano {

// What the firewall would do to a new TCP connection from the local network to the server's
// port. Each field is 0 or 1.
struct FirewallStatus {
    // A firewall filters incoming connections.
    int firewallEnabled = 0;
    // It lets nothing in at all (firewalld's panic mode).
    int exceptionsDisabled = 0;
    // The server's TCP port is let in.
    int portEnabled = 0;
    // firewalld knows a service named after the program ("pelrano").
    int appIsException = 0;
    // That service is enabled in the default zone.
    int appExceptionEnabled = 0;
};

// How long each probe may take in all: its D-Bus calls and program runs share it.
inline constexpr std::chrono::milliseconds kFirewallProbeTimeout{2000};

// Reads the firewall's state for `port`; `status` is zeroed first. Answers success, or the errno
// of the failure when the state could not be read, with `status` holding what was read before
// it: ENOENT without a readable firewall (no firewalld and no nft), EPERM when nft may not read
// the ruleset (an ordinary user), ETIMEDOUT when the calls and nft together took `timeout`,
// EACCES when firewalld refuses a call (its access policy), EBADMSG for a ruleset that is not
// nft's JSON, E2BIG for one beyond kMaxRulesetBytes, EIO for another failure of nft or of a
// firewalld call.
//
// 1. firewalld, when org.fedoraproject.FirewallD1 has an owner on the system bus
//    (DBUS_SYSTEM_BUS_ADDRESS or the default bus): enabled as it runs; exceptions disabled in
//    panic mode; the port from queryPort(default zone, "<port>", "tcp"); the program from a
//    service "pelrano" (listServices) and queryService(default zone, "pelrano").
// 2. Otherwise `nft -j list ruleset` (nft found on PATH, then in /usr/sbin and /sbin), read by
//    readNftablesStatus.
// `programPath` names the program; on Linux the firewall knows programs only as firewalld
// services, so it is not looked up. Blocking, at most `timeout` (nft is killed then); any thread.
SystemResult getFirewallStatus(const std::string& programPath, std::uint16_t port, FirewallStatus& status,
                               std::chrono::milliseconds timeout = kFirewallProbeTimeout);

// The biggest ruleset listing read from nft.
inline constexpr std::size_t kMaxRulesetBytes = 8 * 1024 * 1024;

// Reads a ruleset listed by `nft -j list ruleset`; false (status zeroed) when the text is not
// such a listing. Program flags stay 0.
// - enabled: some base chain on the input hook of an ip, ip6 or inet table drops what it lets
//   through to its end: its policy is drop, or its last rule drops or rejects without a match;
// - port: every such chain accepts TCP to `port`: a rule matching the TCP destination port with
//   that port (a value, an anonymous or named set, a range; "!=" inverts) and nothing beyond
//   interface, address, address family, protocol and conntrack state matches accepts it, in the
//   chain itself or in one reached from it through jump or goto rules that match nothing else.
//   Rules are read in order: a rule that surely applies to the connection (no match, or only
//   protocol and port matches that hold) and ends the chain (drop, reject, return, accept, goto)
//   hides the rules after it; rules behind other matches (marks, rates, iptables extensions) are
//   passed over, neither followed nor ending the chain.
// Chains are followed at most kMaxChainDepth deep. Any thread.
bool readNftablesStatus(std::string_view json, std::uint16_t port, FirewallStatus& status);
inline constexpr int kMaxChainDepth = 16;

// The longest product text.
inline constexpr std::size_t kProductTextCapacity = 500;

// Names the firewall and antivirus products, each "name version", separated by single spaces,
// at most three per text, each text cut to fit `capacity` characters (see appendProductText):
// firewall "firewalld <version>" (on the system bus), "ufw <version>" (when /etc/ufw/ufw.conf
// says ENABLED=yes), "nftables <version>" (nft installed); antivirus "ClamAV <version>"
// (clamscan installed). Both texts are emptied first. Answers 0, or 6 when a product that is
// there could not be asked for its version (the others are still named). Blocking, at most
// `timeout` for all the calls and program runs; any thread.
int getSecurityProducts(std::string& firewallProducts, std::string& antivirusProducts,
                        std::size_t capacity = kProductTextCapacity,
                        std::chrono::milliseconds timeout = kFirewallProbeTimeout);

// Appends `value` to `text`, after a space when `text` is not empty, cut so the text stays within
// `capacity` characters: with no room left after the space nothing is appended and the answer is
// false; otherwise at most room - 1 characters of `value` go in and the answer is true.
bool appendProductText(std::string& text, std::size_t capacity, std::string_view value);

} // namespace pelrano
