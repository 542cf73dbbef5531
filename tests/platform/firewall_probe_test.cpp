// The firewall probe: nft's listings of real rulesets (recorded by data/nft/record.sh), nft run
// from PATH (stand-ins that answer, refuse or hang), a scripted firewalld on a private system
// bus, and the product texts.

#include "platform/firewall_probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/support/private_firewalld.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::readWholeFile;
using test::ScopedEnv;
using test::TempFolder;
using test::writeWholeFile;

std::string nftFixture(const std::string& name)
{
    return readWholeFile(std::string(PELRANO_TEST_DATA_DIR) + "/nft/" + name + ".json");
}

struct RulesetCase {
    const char* fixture;
    std::uint16_t port;
    int enabled;
    int portOpen;
};

TEST(FirewallProbeNft, RecordedRulesetsGiveTheFirewallAndThePort)
{
    const RulesetCase cases[] = {
        {"empty", 8080, 0, 0},
        {"inet_drop", 8080, 1, 0},
        {"inet_port", 8080, 1, 1},
        {"inet_port", 8081, 1, 0},
        {"inet_port_set", 8080, 1, 1},
        {"inet_port_set", 631, 1, 1},
        {"inet_port_set", 8081, 1, 0},
        {"inet_port_range", 8000, 1, 1},
        {"inet_port_range", 8100, 1, 1},
        {"inet_port_range", 8101, 1, 0},
        // Interface, address and conntrack guards still let the apps in.
        {"inet_iifname", 8080, 1, 1},
        {"inet_jump_named_set", 8080, 1, 1},
        {"inet_jump_named_set", 8081, 1, 0},
        // A packet mark is not known: the accept behind it does not count.
        {"inet_mark_guard", 8080, 1, 0},
        // The drop of the port comes first and ends the chain.
        {"inet_drop_first", 8080, 1, 0},
        {"ip_reject_last", 22, 1, 1},
        {"ip_reject_last", 8080, 1, 0},
        // ufw's iptables-nft chains: INPUT jumps through ufw-before-input to ufw-user-input; the
        // drop at the end of ufw-not-local stands behind iptables' addrtype returns.
        {"ufw_enabled", 8080, 1, 1},
        {"ufw_enabled", 8081, 1, 0},
        {"ufw_enabled_no_port", 8080, 1, 0},
        // Docker drops on the forward hook only.
        {"docker_forward", 8080, 0, 0},
    };
    for (const RulesetCase& row : cases) {
        SCOPED_TRACE(std::string(row.fixture) + " port " + std::to_string(row.port));
        FirewallStatus status;
        status.appIsException = 1;
        ASSERT_TRUE(readNftablesStatus(nftFixture(row.fixture), row.port, status));
        EXPECT_EQ(status.firewallEnabled, row.enabled);
        EXPECT_EQ(status.portEnabled, row.portOpen);
        EXPECT_EQ(status.exceptionsDisabled + status.appIsException + status.appExceptionEnabled, 0);
    }
}

TEST(FirewallProbeNft, ListingsThatAreNotRulesetsAreRefused)
{
    for (const char* text : {"", "not json", "[]", "{\"nftables\": 5}", "{\"nftables\": [", "{}"}) {
        FirewallStatus status;
        status.firewallEnabled = 1;
        EXPECT_FALSE(readNftablesStatus(text, 8080, status)) << text;
        EXPECT_EQ(status.firewallEnabled, 0);
    }
    // Chains that jump to each other (nft refuses loops, a listing may still hold one) end.
    const std::string loop =
        R"({"nftables": [{"chain": {"family": "inet", "table": "t", "name": "in", "hook": "input", "policy": "drop"}},)"
        R"({"rule": {"family": "inet", "table": "t", "chain": "in", "expr": [{"jump": {"target": "a"}}]}},)"
        R"({"rule": {"family": "inet", "table": "t", "chain": "a", "expr": [{"jump": {"target": "in"}}]}}]})";
    FirewallStatus status;
    ASSERT_TRUE(readNftablesStatus(loop, 8080, status));
    EXPECT_EQ(status.firewallEnabled, 1);
    EXPECT_EQ(status.portEnabled, 0);
}

// A folder first on PATH with a stand-in nft, and no system bus.
class FirewallProbeProgram : public testing::Test {
protected:
    FirewallProbeProgram()
        : m_path("PATH", (m_folder.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str()),
          m_bus("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_folder.file("no-bus")).c_str())
    {
    }
    void standIn(const std::string& name, const std::string& script)
    {
        writeWholeFile(m_folder.file(name), "#!/bin/sh\n" + script);
        std::filesystem::permissions(m_folder.file(name), std::filesystem::perms::owner_all);
    }

    TempFolder m_folder;
    ScopedEnv m_path;
    ScopedEnv m_bus;
};

TEST_F(FirewallProbeProgram, NftOnThePathIsReadAndItsFailuresAreErrors)
{
    // ufw's listing (50 KB) is read whole.
    writeWholeFile(m_folder.file("ruleset.json"), nftFixture("ufw_enabled"));
    standIn("nft", "[ \"$*\" = '-j list ruleset' ] || exit 3\ncat '" + m_folder.file("ruleset.json") + "'\n");
    FirewallStatus status;
    ASSERT_EQ(getFirewallStatus("/usr/bin/pelrano", 8080, status).error(), 0);
    EXPECT_EQ(status.firewallEnabled, 1);
    EXPECT_EQ(status.portEnabled, 1);

    struct Failure {
        const char* script;
        int result;
    };
    const Failure failures[] = {
        {"echo 'Operation not permitted (you must be root)' >&2\nexit 1\n", EPERM},
        {"echo 'netlink: Error: something else' >&2\nexit 1\n", EIO},
        {"echo '{\"nftables\": [ cut off'\n", EBADMSG},
        {"head -c 8400000 /dev/zero\n", E2BIG},
    };
    // The outcome of each failure is the point here, not the time it takes: a busy machine may need
    // longer than the program's own time-out to pipe 8 MB through a sanitised build.
    constexpr std::chrono::minutes kPatientProbe{3};
    for (const Failure& failure : failures) {
        standIn("nft", failure.script);
        status.firewallEnabled = 1;
        EXPECT_EQ(getFirewallStatus("/usr/bin/pelrano", 8080, status, kPatientProbe).error(), failure.result)
            << failure.script;
        EXPECT_EQ(status.firewallEnabled, 0);
    }
}

TEST_F(FirewallProbeProgram, AHangingNftIsKilledAfterTheTimeOut)
{
    // It would run for ten minutes: it is ended at the time-out and reaped.
    standIn("nft", "exec sleep 600\n");
    FirewallStatus status;
    EXPECT_EQ(getFirewallStatus("/usr/bin/pelrano", 8080, status).error(), ETIMEDOUT);
    for (const char* name : {"nft", "sleep"})
        EXPECT_FALSE(test::hasChildNamed(name)) << name << " still runs, or was not reaped";
}

TEST_F(FirewallProbeProgram, ProductsNameTheirVersions)
{
    standIn("nft", "echo 'nftables v1.0.6 (Lester Gooch #5)'\n");
    standIn("clamscan", "echo 'ClamAV 1.0.7/27100/Mon Dec 14 09:00:00 2026'\n");
    std::string firewall = "old";
    std::string antivirus = "old";
    EXPECT_EQ(getSecurityProducts(firewall, antivirus), 0);
    // ufw comes before nftables when this machine has it enabled.
    EXPECT_TRUE(firewall == "nftables 1.0.6" || firewall.ends_with(" nftables 1.0.6")) << firewall;
    EXPECT_EQ(antivirus, "ClamAV 1.0.7");

    standIn("clamscan", "echo 'LibClamAV Error: cannot start' >&2\nexit 2\n");
    EXPECT_EQ(getSecurityProducts(firewall, antivirus), 6);
    EXPECT_TRUE(firewall.ends_with("nftables 1.0.6")) << firewall;
    EXPECT_EQ(antivirus, "");
}

TEST(FirewallProbeProducts, TextsAreCutToTheirCapacity)
{
    struct Row {
        std::vector<std::string> items;
        std::size_t capacity;
        std::string text;
        std::vector<bool> added;
    };
    const Row rows[] = {
        {{"ufw", "0.36.2", "nftables", "1.0.6"}, 500, "ufw 0.36.2 nftables 1.0.6", {true, true, true, true}},
        // A product without a version: its name and one space, then the next after a second.
        {{"ClamAV", "", "Other", "2"}, 500, "ClamAV  Other 2", {true, true, true, true}},
        // A first name longer than the capacity: capacity - 1 characters, one space, and the end.
        {{std::string(12, 'n'), "1.0"}, 10, "nnnnnnnnn ", {true, false}},
        {{"abc", "defgh"}, 8, "abc def", {true, true}},
        {{"abcdefg", "x"}, 8, "abcdefg ", {true, false}},
    };
    for (const Row& row : rows) {
        std::string text;
        for (std::size_t i = 0; i < row.items.size(); ++i)
            EXPECT_EQ(appendProductText(text, row.capacity, row.items[i]), row.added[i])
                << row.text << " " << i;
        EXPECT_EQ(text, row.text);
        EXPECT_LE(text.size(), row.capacity);
    }
}

// firewalld, scripted on a private system bus: the five outputs from its answers.
struct FirewalldCase {
    std::vector<std::string> peer;
    FirewallStatus expected;
};

TEST(FirewallProbeFirewalld, AnswersOfTheDefaultZoneGiveTheFiveOutputs)
{
    const FirewalldCase cases[] = {
        {{"--zone", "home", "--ports", "8080/tcp"}, {1, 0, 1, 0, 0}},
        {{"--ports", "8080/udp,22/tcp", "--services", "ssh,pelrano", "--enabled", "pelrano"},
         {1, 0, 0, 1, 1}},
        {{"--services", "pelrano"}, {1, 0, 0, 1, 0}},
        {{"--panic", "--ports", "8080/tcp"}, {1, 1, 1, 0, 0}},
    };
    for (const FirewalldCase& row : cases) {
        test::PrivateFirewalld firewalld(row.peer);
        ASSERT_EQ(firewalld.failure(), "");
        ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", firewalld.address().c_str());
        FirewallStatus status;
        ASSERT_EQ(getFirewallStatus("/usr/bin/pelrano", 8080, status).error(), 0) << firewalld.calls();
        EXPECT_EQ(status.firewallEnabled, row.expected.firewallEnabled);
        EXPECT_EQ(status.exceptionsDisabled, row.expected.exceptionsDisabled);
        EXPECT_EQ(status.portEnabled, row.expected.portEnabled);
        EXPECT_EQ(status.appIsException, row.expected.appIsException);
        EXPECT_EQ(status.appExceptionEnabled, row.expected.appExceptionEnabled) << firewalld.calls();
    }
    test::PrivateFirewalld firewalld({"--zone", "work"});
    ASSERT_EQ(firewalld.failure(), "");
    ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", firewalld.address().c_str());
    FirewallStatus status;
    ASSERT_EQ(getFirewallStatus("/usr/bin/pelrano", 8443, status).error(), 0);
    EXPECT_NE(firewalld.calls().find("queryPort work 8443 tcp\n"), std::string::npos) << firewalld.calls();
    std::string products;
    std::string antivirus;
    getSecurityProducts(products, antivirus);
    EXPECT_TRUE(products.starts_with("firewalld 1.3.3")) << products;
}

TEST(FirewallProbeFirewalld, ACallLeftUnansweredIsATimeOut)
{
    test::PrivateFirewalld firewalld({"--hang", "queryPort", "--ports", "8080/tcp"});
    ASSERT_EQ(firewalld.failure(), "");
    ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", firewalld.address().c_str());
    FirewallStatus status;
    EXPECT_EQ(getFirewallStatus("/usr/bin/pelrano", 8080, status, std::chrono::milliseconds(300)).error(),
              ETIMEDOUT);
    // What was read before the call stays.
    EXPECT_EQ(status.firewallEnabled, 1);
    EXPECT_EQ(status.portEnabled, 0);
}

} // namespace
} // namespace pelrano
