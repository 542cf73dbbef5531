#include "settings/accounts/account_pace.h"

#include <gtest/gtest.h>

#include <string>

namespace pelrano {
namespace {

using namespace std::chrono_literals;

class AccountPaceTest : public ::testing::Test {
protected:
    // One check of `account` from `source` as the service runs it: refused unrun when the pace
    // says so, else run and answered by `right`. True when it ran.
    bool check(const std::string& account, const std::string& source, bool right)
    {
        if (!m_pace.take(account, source)) {
            m_pace.refused(account, source);
            return false;
        }
        if (right)
            m_pace.accepted(account, source);
        else
            m_pace.refused(account, source);
        return true;
    }

    std::chrono::steady_clock::time_point m_now{};
    AccountPace m_pace{[this] { return m_now; }};
};

// 100 addresses guessing at one account, each once a second for an hour: fewer than 100 guesses
// run in that hour, and a right password from an address that has not failed runs at once at
// any moment, while the guessing goes on.
TEST_F(AccountPaceTest, OneAccountHoldsItsBoundAcrossAHundredAddresses)
{
    int guesses = 0;
    int owner = 0;
    for (int second = 0; second < 3600; ++second) {
        for (int address = 0; address < 100; ++address)
            guesses += check("anna", "198.51.100." + std::to_string(address), false) ? 1 : 0;
        // The owner comes every ten minutes from an address of its own, after the first burst.
        if (second % 600 == 300) {
            EXPECT_TRUE(check("anna", "203.0.113." + std::to_string(owner), true)) << second;
            ++owner;
        }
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

// An attacker drains the account it guesses at, then drains as many other names as the table
// holds: none of them is forgotten while it owes tokens or remembers its failed sources, so the
// target's empty bucket stays and new names are refused unrun instead, until an account may go.
TEST_F(AccountPaceTest, DrainedNeighboursDoNotWipeAnAccountsDebt)
{
    // Fresh sources take the reserve one token a spacing.
    for (int i = 0; i < static_cast<int>(AccountPace::kBurst); ++i) {
        m_now += AccountPace::kReserveSpacing;
        EXPECT_TRUE(check("anna", "10.1.0." + std::to_string(i), false));
    }
    m_now += 5s;
    for (std::size_t i = 1; i < AccountPace::kMaxAccounts; ++i)
        for (int j = 0; j < static_cast<int>(AccountPace::kBurst); ++j)
            check("user" + std::to_string(i), "10.2.0." + std::to_string(j), false);
    m_now += 3s;
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(check("new" + std::to_string(i), "10.3.0.1", true)) << "no room: refused unrun, " << i;
    EXPECT_FALSE(check("anna", "10.1.0.0", true)) << "the target's debt and failed sources stay";
    EXPECT_FALSE(check("anna", "10.4.0.1", true)) << "its bucket is still empty";

    // Buckets refill and failures age: then accounts may go and new names come in.
    m_now += AccountPace::kFailureMemory;
    EXPECT_TRUE(check("new0", "10.3.0.1", true));
    EXPECT_TRUE(check("anna", "10.4.0.1", true)) << "a fresh source, full bucket";
}

// Every account remembers all its failed sources, however many: 200 addresses guessing once a
// second never look fresh again. Their first wave, fresh, spends the bucket (the reserve too);
// once it has refilled to the reserve, the owner, from an address of its own, gets in at once
// at any moment of the flood and after it.
TEST_F(AccountPaceTest, TheOwnerGetsInThroughTwoHundredAddresses)
{
    const auto refilled = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::duration<double>(3600.0 * AccountPace::kReserve / AccountPace::kPerHour));
    int owner = 0;
    for (int second = 0; second < 400; ++second) {
        if (second < 300)
            for (int address = 0; address < 200; ++address)
                check("anna", "198.51.100." + std::to_string(address), false);
        if (second > refilled.count() && second % 20 == 7) {
            EXPECT_TRUE(check("anna", "203.0.113." + std::to_string(owner), true)) << second;
            ++owner;
        }
        m_now += 1s;
    }
    for (int address = 0; address < 200; ++address)
        EXPECT_TRUE(m_pace.failedAnywhere("198.51.100." + std::to_string(address))) << address;
    EXPECT_FALSE(m_pace.failedAnywhere("203.0.113.1"));
}

// The same 200 addresses, never failed before, all guess at once and again every 100 ms: their
// first wave takes one reserve token, not the reserve, and burns every other address it used.
// The owner, from an address of its own, then gets in a spacing into the flood and at any
// moment after it, long before a token refills.
TEST_F(AccountPaceTest, TheOwnerGetsInAtTheStartOfAFlood)
{
    const auto tick = 100ms;
    const int spacingTicks = static_cast<int>(AccountPace::kReserveSpacing / tick);
    int owner = 0;
    for (int t = 0; t < 600; ++t) {
        int ran = 0;
        for (int address = 0; address < 200; ++address)
            ran += check("anna", "198.51.100." + std::to_string(address), false) ? 1 : 0;
        if (t == 0) {
            EXPECT_EQ(ran, static_cast<int>(AccountPace::kBurst - AccountPace::kReserve) + 1)
                << "one reserve token, not the reserve";
        }
        if (t >= spacingTicks && (t - spacingTicks) % 25 == 0) {
            EXPECT_TRUE(check("anna", "203.0.113." + std::to_string(owner), true)) << t;
            ++owner;
        }
        m_now += tick;
    }
    for (int address = 0; address < 200; ++address)
        EXPECT_TRUE(m_pace.failedAnywhere("198.51.100." + std::to_string(address))) << address;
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

} // namespace
} // namespace pelrano
