// The firewall probe next to the one program it runs: getFirewallStatus (a look for firewalld on
// a system bus that is not there, nft's listing, the reading of the ruleset) against one
// `nft -j list ruleset` alone, in the same run, over the same ruleset. Prints the medians and
// their ratio.
//
//   build/default/bench/firewall_bench [rounds] [chains]
//
// As root it runs itself again in a private network namespace (unshare -n) and loads a ruleset
// there: an inet input chain with a drop policy jumping to `chains` chains of 50 guarded port
// rules each (default 20), the server's port accepted in the last. The host's ruleset is never
// touched. As an ordinary user both sides end in EPERM, which the figures then measure.

#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/system/run_command.h"
#include "platform/firewall_probe.h"

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

constexpr const char* kInNamespace = "PELRANO_FIREWALL_BENCH_NAMESPACE";
constexpr std::uint16_t kPort = 8080;

std::string benchRuleset(int chains)
{
    std::string text = "table inet filter {\n";
    for (int c = 0; c < chains; ++c) {
        text += "  chain rules" + std::to_string(c) + " {\n";
        for (int r = 0; r < 50; ++r) {
            text += "    ip saddr 10." + std::to_string(c) + "." + std::to_string(r) + ".0/24 tcp dport " +
                    std::to_string(20000 + c * 50 + r) + " accept\n";
        }
        if (c == chains - 1)
            text += "    tcp dport " + std::to_string(kPort) + " accept\n";
        text += "  }\n";
    }
    text += "  chain input {\n    type filter hook input priority 0; policy drop;\n"
            "    ct state established,related accept\n    iifname \"lo\" accept\n";
    for (int c = 0; c < chains; ++c)
        text += "    meta l4proto tcp jump rules" + std::to_string(c) + "\n";
    return text + "  }\n}\n";
}

double medianMillis(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0.0 : samples[samples.size() / 2];
}

template <typename Work> double timed(Work work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int chains = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    if (::geteuid() == 0 && std::getenv(kInNamespace) == nullptr) {
        ::setenv(kInNamespace, "1", 1);
        std::vector<char*> again{const_cast<char*>("unshare"), const_cast<char*>("-n")};
        for (int i = 0; i < argc; ++i)
            again.push_back(argv[i]);
        again.push_back(nullptr);
        ::execvp("unshare", again.data());
        std::perror("unshare");
        return 1;
    }
    QCoreApplication application(argc, argv);
    // No firewalld answers: the probe reads the ruleset.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/firewall-bench-bus", 1);
    if (std::getenv(kInNamespace) != nullptr) {
        char path[] = "/tmp/firewall-bench-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0)
            return 1;
        ::close(fd);
        std::ofstream(path) << benchRuleset(chains);
        const CommandResult loaded = runCommand({"nft", "-f", path}, std::chrono::seconds(20));
        ::unlink(path);
        if (loaded.exitStatus != 0) {
            std::fprintf(stderr, "nft -f failed: %s\n", loaded.output.c_str());
            return 1;
        }
    }

    std::vector<double> probe;
    std::vector<double> listing;
    SystemResult result;
    FirewallStatus status;
    std::size_t bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        listing.push_back(timed([&] {
            bytes = runCommand({"nft", "-j", "list", "ruleset"}, kFirewallProbeTimeout,
                               CommandOptions{{}, true, kMaxRulesetBytes})
                        .output.size();
        }));
        probe.push_back(timed([&] { result = getFirewallStatus("/usr/bin/pelrano", kPort, status); }));
    }
    const double probeMs = medianMillis(probe);
    const double listingMs = medianMillis(listing);
    if (std::getenv(kInNamespace) != nullptr)
        std::printf("ruleset: %d chains of 50 rules, %zu bytes of JSON; ", chains, bytes);
    else
        std::printf("the system's ruleset, %zu bytes of nft's answer; ", bytes);
    std::printf("probe result %d, enabled=%d port=%d\n", result.error(), status.firewallEnabled,
                status.portEnabled);
    std::printf("getFirewallStatus       median %8.2f ms over %d rounds\n", probeMs, rounds);
    std::printf("nft -j list ruleset     median %8.2f ms\n", listingMs);
    std::printf("ratio probe / nft       %8.2f\n", listingMs > 0 ? probeMs / listingMs : 0.0);
    return 0;
}
