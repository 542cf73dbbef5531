#include "settings/accounts/account_pace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/admin/server_limits.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;

class AccountPaceTest : public ::testing::Test {
protected:
    // One check of `account` from `source` as the service runs it: refused unrun when the pace
    // says so (which marks nothing), else run and answered by `right`. True when it ran.
    bool check(const std::string& account, const std::string& source, bool right)
    {
        if (!m_pace.take(account, source))
            return false;
        if (right)
            m_pace.accepted(account, source);
        else
            m_pace.failed(account, source);
        return true;
    }

    std::chrono::steady_clock::time_point m_now{};
    // The server's LAN is fd00:1901::/64; every other network is outside.
    AccountPace m_pace{[this] { return m_now; },
                       [] { return std::vector<LinkNetwork>{*linkNetworkOf("fd00:1901::/64")}; }};
};

// 100 addresses guessing at one account, each once a second for an hour: fewer than 100 guesses
// run in that hour.
TEST_F(AccountPaceTest, OneAccountHoldsItsBoundAcrossAHundredAddresses)
{
    int guesses = 0;
    for (int second = 0; second < 3600; ++second) {
        for (int address = 0; address < 100; ++address)
            guesses += check("anna", "198.51.100." + std::to_string(address), false) ? 1 : 0;
        m_now += 1s;
    }
    EXPECT_LE(guesses, static_cast<int>(AccountPace::kBurst + AccountPace::kPerHour));
    EXPECT_GT(guesses, static_cast<int>(AccountPace::kPerHour) / 2) << "the pace still lets some through";
    EXPECT_TRUE(check("bert", "198.51.100.1", false)) << "another account has its own bucket";
}

// Sources that failed keep out of the reserve, and fresh ones take one token of it a spacing; a
// right password gives its token back and makes its source fresh again; a whole bucket refills
// at the pace.
TEST_F(AccountPaceTest, TheReserveIsForSourcesThatHaveNotFailed)
{
    const int open = static_cast<int>(AccountPace::kBurst - AccountPace::kReserve);
    for (int i = 0; i < open; ++i)
        EXPECT_TRUE(check("anna", "10.0.0.1", false)) << i;
    EXPECT_FALSE(check("anna", "10.0.0.1", true)) << "a failed source, even with the right password";
    EXPECT_TRUE(check("anna", "10.0.0.2", true)) << "a fresh source takes from the reserve";
    EXPECT_TRUE(check("anna", "10.0.0.2", true)) << "right ones cost nothing";
    EXPECT_TRUE(check("anna", "10.0.0.3", false));
    EXPECT_FALSE(check("anna", "10.0.0.7", true)) << "one reserve token a spacing, even for a right one";
    m_now += AccountPace::kReserveSpacing;
    EXPECT_TRUE(check("anna", "10.0.0.4", false));
    EXPECT_FALSE(check("anna", "10.0.0.5", true)) << "the reserve is spent";
    EXPECT_EQ(AccountPace::accountKey(" Anna\t"), "anna");

    m_now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(3600.0 * AccountPace::kReserve / AccountPace::kPerHour));
    EXPECT_TRUE(check("anna", "10.0.0.6", true)) << "refilled into the reserve";
    EXPECT_FALSE(check("anna", "10.0.0.1", false)) << "not above it yet";
    m_now += 2 * AccountPace::kFailureMemory;
    EXPECT_TRUE(check("anna", "10.0.0.1", true)) << "the failure is forgotten";
    for (int i = 0; i < static_cast<int>(AccountPace::kBurst); ++i) {
        m_now += AccountPace::kReserveSpacing;
        EXPECT_TRUE(check("anna", "10.0.1." + std::to_string(i), false))
            << "never more than the burst: " << i;
    }
    EXPECT_FALSE(check("anna", "10.0.0.10", false));
}

// An attacker drains the account it guesses at, then drains as many other names as the pace once
// held, each a whole bucket: the target's debt and failed sources stay, and names nobody guessed at
// still run at once, from fresh addresses and from the attacker's own.
TEST_F(AccountPaceTest, DrainedNeighboursDoNotWipeAnAccountsDebt)
{
    // Fresh sources take the reserve one token a spacing.
    for (int i = 0; i < static_cast<int>(AccountPace::kBurst); ++i) {
        m_now += AccountPace::kReserveSpacing;
        EXPECT_TRUE(check("anna", "10.1.0." + std::to_string(i), false));
    }
    m_now += 5s;
    for (std::size_t i = 1; i < 4 * AccountPace::kMaxAccounts; ++i)
        for (int j = 0; j < static_cast<int>(AccountPace::kBurst); ++j)
            check("user" + std::to_string(i), "10.2.0." + std::to_string(j), false);
    m_now += 3s;
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(check("new" + std::to_string(i), i % 2 == 0 ? "10.3.0.1" : "10.2.0.1", true))
            << "a name nobody guessed at, " << i;
    EXPECT_FALSE(check("anna", "10.1.0.0", true)) << "the target's debt and failed sources stay";
    EXPECT_FALSE(check("anna", "10.4.0.1", true)) << "its bucket is still empty";
    EXPECT_FALSE(check("user7", "10.2.0.0", true)) << "a drained neighbour keeps its debt too";

    // Buckets refill: the target takes a fresh source again.
    m_now += AccountPace::kFailureMemory;
    EXPECT_TRUE(check("anna", "10.4.0.1", true)) << "a fresh source, full bucket";
}

// One wrong guess at each of 1,100 new names from 100 addresses within 37 s: the owner of an
// account nobody guessed at gets in at once from a fresh address (and from one of the spraying
// addresses: it never failed there), and each sprayed name keeps its debt and its failed source:
// from that source it runs only down to the reserve, as before the spray.
TEST_F(AccountPaceTest, ASprayOfNamesLocksNobodyOut)
{
    const int names = 1100;
    for (int i = 0; i < names; ++i) {
        EXPECT_TRUE(check("sprayed" + std::to_string(i), "198.51.100." + std::to_string(i % 100), false))
            << i;
        if (i % 30 == 29)
            m_now += 1s;
    }
    for (const char* source : {"203.0.113.9", "198.51.100.4"}) {
        EXPECT_TRUE(check("owner", source, true)) << source;
        EXPECT_TRUE(check("carl", source, true)) << source;
    }
    // "sprayed42" owes one token: from its failed source two more wrong guesses run, then none.
    const int open = static_cast<int>(AccountPace::kBurst - 1 - AccountPace::kReserve);
    for (int i = 0; i < open; ++i)
        EXPECT_TRUE(check("sprayed42", "198.51.100.42", false)) << i;
    EXPECT_FALSE(check("sprayed42", "198.51.100.42", true)) << "down to the reserve, right or not";
    EXPECT_TRUE(check("sprayed42", "203.0.113.9", true)) << "its owner from a fresh source";
}

// A new address of one IPv6 network for every guess, ten a second: the network's first wrong
// guess burns the whole network at the account, so the flood never reaches the reserve, and the
// owner, from another network, gets in at any moment of it.
TEST_F(AccountPaceTest, AFloodFromOneNetworkKeepsOutOfTheReserve)
{
    int owner = 0;
    for (int t = 0; t < 600; ++t) {
        const std::string guesser =
            "2001:db8:bad:1:" + std::to_string(t / 100) + ":" + std::to_string(t % 100) + "::1";
        check("anna", guesser, false);
        if (t >= 30 && t % 25 == 5) {
            EXPECT_TRUE(check("anna", "2001:db8:600d:" + std::to_string(owner) + "::1", true)) << t;
            ++owner;
        }
        m_now += 100ms;
    }
    EXPECT_TRUE(m_pace.failedAnywhere("2001:db8:bad:1:ffff::9")) << "the whole /64 failed";
    EXPECT_FALSE(m_pace.failedAnywhere("2001:db8:bad:2::9")) << "not the next network";
    EXPECT_FALSE(m_pace.failedAnywhere("::ffff:198.51.100.1"));

    // IPv4 addresses count one by one: each spends a reserve token at most once, however often it
    // is refused unrun meanwhile, and none is marked before its guess ran.
    m_now += 2 * AccountPace::kFailureMemory;
    int ran = 0;
    for (int second = 0; second < 300; ++second) {
        for (int address = 0; address < 100; ++address)
            ran += check("bert", "198.51.100." + std::to_string(address), false) ? 1 : 0;
        m_now += 1s;
    }
    int failed = 0;
    for (int address = 0; address < 100; ++address)
        failed += m_pace.failedAnywhere("::ffff:198.51.100." + std::to_string(address)) ? 1 : 0;
    EXPECT_EQ(failed, ran) << "exactly the addresses whose guess ran";
    EXPECT_LT(ran, 100);
}

// A new address for every guess, ten a second for an hour: fresh sources take the reserve one
// token a spacing, and the account still runs no more than its burst and an hour's refill.
TEST_F(AccountPaceTest, FreshAddressesWithoutEndKeepTheHourlyBound)
{
    int ran = 0;
    for (int guess = 0; guess < 36000; ++guess) {
        const std::string source = "10." + std::to_string(guess / 65536) + "." +
                                   std::to_string(guess / 256 % 256) + "." + std::to_string(guess % 256);
        ran += check("anna", source, false) ? 1 : 0;
        m_now += 100ms;
    }
    EXPECT_LE(ran, static_cast<int>(AccountPace::kBurst + AccountPace::kPerHour));
    EXPECT_GT(ran, static_cast<int>(AccountPace::kPerHour) / 2) << "the pace still lets some through";
}

// The highest rate of refusals the server can produce: every conversation it serves at once
// refused again (a wrong password) as soon as it is answered, no sooner than 3 s after its request, each time
// at a new name from one of 256 addresses (16 conversations each), for a whole hour. The failed filter stays
// near its design point throughout: fresh addresses count as failed at most about once in 250, and the
// spraying ones stay failed.
TEST_F(AccountPaceTest, TheFailedFilterStaysSharpAtTheHighestRefusalRate)
{
    const int perSecond = ServerLimits::kMostConnections / 3;
    const int addresses = ServerLimits::kMostConnections / 16;
    std::int64_t name = 0;
    int probe = 0;
    for (int second = 1; second <= 3600; ++second) {
        for (int i = 0; i < perSecond; ++i, ++name)
            m_pace.failed("n" + std::to_string(name), "198.51." + std::to_string(name % addresses));
        m_now += 1s;
        if (second % 600 != 0)
            continue;
        int failed = 0;
        const int fresh = 4000;
        for (int i = 0; i < fresh; ++i, ++probe)
            failed += m_pace.failedAnywhere("203.0." + std::to_string(probe)) ? 1 : 0;
        EXPECT_LE(failed, fresh / 100) << "fresh addresses counted as failed after " << second << " s";
        for (int i = 0; i < addresses; ++i)
            EXPECT_TRUE(m_pace.failedAnywhere("198.51." + std::to_string(i))) << i;
    }
}

// One device of the server's LAN guesses at an account every 3 s for two minutes (IPv6, and a
// link-local address, which every LAN shares): a new device of the same network with the right
// password gets in at its first try, at any moment; so does a second device of the owner's after
// the owner's own three typing mistakes on the first. Outside the LAN the /64 stays one source.
TEST_F(AccountPaceTest, ALanNeighboursFailuresAreNotAnotherDevices)
{
    const struct {
        const char* guesser;
        const char* newcomerPrefix;
        bool newcomerGetsIn;
    } cases[] = {
        {"fd00:1901::bad", "fd00:1901::1:", true},
        {"fe80::bad", "fe80::1:", true},
        {"2001:db8:bad::bad", "2001:db8:bad::1:", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.guesser);
        m_now += 2 * AccountPace::kFailureMemory + 1h;
        const std::string account = std::string("anna-") + row.guesser;
        int newcomer = 0;
        for (int second = 0; second < 120; second += 3) {
            check(account, row.guesser, false);
            if (second % 15 == 9) {
                const std::string device = row.newcomerPrefix + std::to_string(++newcomer);
                EXPECT_EQ(check(account, device, true), row.newcomerGetsIn)
                    << device << " at " << second << " s";
            }
            m_now += 3s;
        }
    }

    m_now += 2 * AccountPace::kFailureMemory + 1h;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(check("bert", "fd00:1901::b0b", false)) << i;
    EXPECT_TRUE(check("bert", "fd00:1901::b0c", true)) << "the owner's other device";
    EXPECT_TRUE(m_pace.failedAnywhere("fd00:1901::b0b"));
    EXPECT_FALSE(m_pace.failedAnywhere("fd00:1901::b0d"));
}

// A device of the server's LAN takes a new address of its /64 for each guess, twice a second for
// two minutes: its fresh addresses soon count together, so the reserve stays for the account's
// new devices, each of which gets in within 10 s trying once a second, from the LAN's IPv4 or
// from another network; the LAN address a right password cleared stays fresh.
TEST_F(AccountPaceTest, ALanDeviceRotatingItsAddressSpendsItsOwnTokens)
{
    int rotated = 0;
    int newcomer = 0;
    for (int tick = 0; tick < 240; ++tick) {
        check("anna", "fd00:1901::f:" + std::to_string(++rotated), false);
        if (tick % 30 == 10) {
            for (const std::string prefix : {"10.0.0.", "2001:db8:600d::"}) {
                const std::string device = prefix + std::to_string(++newcomer);
                bool in = false;
                for (int second = 0; second < 10 && !in; ++second) {
                    in = check("anna", device, true);
                    m_now += 1s;
                    check("anna", "fd00:1901::f:" + std::to_string(++rotated), false);
                }
                EXPECT_TRUE(in) << device << " at tick " << tick;
            }
        }
        m_now += 500ms;
    }
    EXPECT_FALSE(m_pace.failedAnywhere("fd00:1901::1:1")) << "only at the account the /64 counts together";
}

} // namespace
} // namespace pelrano
