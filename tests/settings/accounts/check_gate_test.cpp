#include "settings/accounts/check_gate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace pelrano {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The checks of one kind of account service through the gate, on a clock of the test's: each
// check that starts is answered `m_latency` later, accepted when its password was right.
class CheckGateTest : public ::testing::Test {
protected:
    // -2 while unanswered, -1 busy (not run), 0 refused, 1 accepted.
    struct Asked {
        bool right = false;
        int answer = -2;
        Clock::time_point endsAt{};
        bool started = false;
        CheckGate::Refusal refusal = CheckGate::Refusal::none;
    };

    CheckGate::Ticket ask(const std::string& account, const std::string& source, bool right,
                          const std::string& runId = {})
    {
        const CheckGate::Ticket ticket = ++m_ticket;
        Asked& asked = m_asked[ticket];
        asked.right = right;
        CheckGate::Check check;
        check.account = account;
        check.source = source;
        check.runId = runId;
        check.service = m_service;
        asked.refusal = m_gate.offer(ticket, check);
        if (asked.refusal != CheckGate::Refusal::none)
            asked.answer = -1;
        if (!m_batch)
            turns();
        return ticket;
    }

    // Answers the checks whose time has come and gives the turns due now.
    void turns()
    {
        for (int round = 0; round < 8; ++round) {
            for (auto running = m_running.begin(); running != m_running.end();) {
                Asked& asked = m_asked[*running];
                if (asked.endsAt > m_now) {
                    ++running;
                    continue;
                }
                asked.answer = asked.right ? 1 : 0;
                m_gate.ended(*running,
                             asked.right ? CheckGate::Outcome::accepted : CheckGate::Outcome::refused);
                running = m_running.erase(running);
            }
            const CheckGate::Turns due = m_gate.due();
            for (const auto& [ticket, why] : due.busy) {
                m_asked[ticket].answer = -1;
                m_asked[ticket].refusal = why;
            }
            for (const CheckGate::Ticket ticket : due.start) {
                m_asked[ticket].started = true;
                m_asked[ticket].endsAt = m_now + m_latency;
                m_running.insert(ticket);
            }
            if (due.busy.empty() && due.start.empty())
                break;
        }
    }

    // Steps the clock by `step`, in the gate's wake steps, giving the turns on the way.
    void run(Clock::duration step)
    {
        const Clock::time_point until = m_now + step;
        while (m_now < until) {
            m_now = std::min(until, m_now + CheckGate::kWakeStep);
            turns();
        }
    }

    // The first answer of `ticket` within `bound`: -2 when none came.
    int answerWithin(CheckGate::Ticket ticket, Clock::duration bound)
    {
        const Clock::time_point until = m_now + bound;
        while (m_asked[ticket].answer == -2 && m_now < until)
            run(CheckGate::kWakeStep);
        return m_asked[ticket].answer;
    }

    Clock::time_point m_now{};
    Clock::duration m_latency = 0ms;
    bool m_service = false;
    // While set, `ask` leaves the turns to the next `run`.
    bool m_batch = false;
    // The server's LAN is fd00:1901::/64.
    CheckGate m_gate{[this] { return m_now; },
                     [] { return std::vector<LinkNetwork>{*linkNetworkOf("fd00:1901::/64")}; }};
    std::map<CheckGate::Ticket, Asked> m_asked;
    // The checks started and not yet answered.
    std::set<CheckGate::Ticket> m_running;
    CheckGate::Ticket m_ticket = 0;
};

// A device of the server's LAN guesses at an account every 3 s for two minutes: each new device
// of the same /64 that comes with the right password meanwhile gets in within 10 s, with the
// user list (no account service) and with LDAP (the server's bound of service checks).
TEST_F(CheckGateTest, ALanGuesserKeepsNoNewDeviceOutOfTheAccount)
{
    for (const bool service : {false, true}) {
        SCOPED_TRACE(service ? "LDAP" : "user list");
        m_service = service;
        m_latency = service ? 200ms : 0ms;
        const std::string account = service ? "anna-ldap" : "anna-list";
        int device = 0;
        for (int second = 0; second < 120; second += 3) {
            ask(account, "fd00:1901::bad", false);
            if (second % 15 == 9) {
                const std::string source = "fd00:1901::1:" + std::to_string(++device);
                EXPECT_EQ(answerWithin(ask(account, source, true), 10s), 1)
                    << source << " at " << second << " s";
            }
            run(3s);
        }
        run(1h);
    }
}

// 512 conversations from 32 addresses of one /64 send wrong passwords for new names at system
// accounts, each again as soon as it is answered, through a helper that takes 2 s a check: a new
// device of that /64 with the right password of an account nobody guessed at gets in each time
// it asks, whether the /64 is the server's own LAN (its guessers fail one by one) or a network
// outside (which fails as a whole, the newcomer with it).
TEST_F(CheckGateTest, ANewDeviceOfAFloodingNetworkGetsItsTurn)
{
    m_service = true;
    m_latency = 2s;
    for (const char* prefix : {"fd00:1901::", "2001:db8:bad::"}) {
        SCOPED_TRACE(prefix);
        std::vector<CheckGate::Ticket> conversations(512, 0);
        int name = 0;
        int newcomer = 0;
        const auto guess = [&] {
            m_batch = true;
            for (std::size_t i = 0; i < conversations.size(); ++i) {
                if (conversations[i] != 0 && m_asked[conversations[i]].answer == -2)
                    continue;
                const std::string source = std::string(prefix) + "bad:" + std::to_string(i % 32);
                conversations[i] = ask("guess" + std::to_string(++name), source, false);
            }
            m_batch = false;
        };
        for (int tick = 0; tick < 750; ++tick) {
            guess();
            if (tick >= 300 && tick % 150 == 0) {
                const std::string source = std::string(prefix) + "600d:" + std::to_string(++newcomer);
                const CheckGate::Ticket ticket = ask("owner", source, true);
                const auto until = m_now + 10s;
                while (m_asked[ticket].answer == -2 && m_now < until) {
                    run(CheckGate::kWakeStep);
                    guess();
                }
                EXPECT_EQ(m_asked[ticket].answer, 1)
                    << source << " at tick " << tick << ", waiting " << m_gate.waiting();
            }
            run(CheckGate::kWakeStep);
        }
        EXPECT_GT(name, 512) << "the flood kept asking";
        run(1h);
    }
}

// 300 conversations of one IPv6 /64 print again and again, each time from a fresh address of the
// /64 with a fresh user name and a wrong password, through an account service whose checks take
// seconds (up to a minute, as a stuck directory's may): a new IPv4 device of a user who printed
// before from another device of hers, with the right password, has its check started within its
// wait in the line and gets in, whether the /64 is the server's own LAN or a network outside.
TEST_F(CheckGateTest, ANewDeviceOfAnotherNetworkIsCheckedBesideAFloodOfSlowChecks)
{
    m_service = true;
    int name = 0;
    int address = 0;
    int device = 0;
    for (const Clock::duration latency : {Clock::duration(3s), Clock::duration(20s), Clock::duration(60s)}) {
        for (const char* prefix : {"fd00:1901::", "2001:db8:bad::"}) {
            SCOPED_TRACE(std::string(prefix) + ", checks of " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(latency).count()) +
                         " s");
            m_latency = latency;
            ASSERT_EQ(answerWithin(ask("anna", "198.51.100.1", true, "anna-phone"), latency + 1s), 1);
            std::vector<CheckGate::Ticket> conversations(300, 0);
            // Each conversation asks again once answered, and at most once a second.
            std::vector<Clock::time_point> nextAsk(conversations.size(), m_now);
            int refused = 0;
            const auto flood = [&] {
                m_batch = true;
                for (std::size_t i = 0; i < conversations.size(); ++i) {
                    const int answer = conversations[i] == 0 ? -1 : m_asked[conversations[i]].answer;
                    if (answer == -2 || m_now < nextAsk[i])
                        continue;
                    refused += answer == 0 ? 1 : 0;
                    ++address;
                    const std::string source = std::string(prefix) + std::to_string(1 + address / 10000) +
                                               ":" + std::to_string(address % 10000);
                    conversations[i] = ask("guess" + std::to_string(++name), source, false);
                    nextAsk[i] = m_now + 1s;
                }
                m_batch = false;
            };
            for (int tick = 0; tick < 50; ++tick) {
                flood();
                run(CheckGate::kWakeStep);
            }
            const CheckGate::Ticket newcomer =
                ask("anna", "198.51.100." + std::to_string(10 + ++device), true, "anna-tablet");
            const Clock::time_point until = m_now + CheckQueue::kLongestWait + latency + 1s;
            while (m_asked[newcomer].answer == -2 && m_now < until) {
                run(CheckGate::kWakeStep);
                flood();
            }
            EXPECT_TRUE(m_asked[newcomer].started) << "waiting " << m_gate.waiting();
            EXPECT_EQ(m_asked[newcomer].answer, 1);
            EXPECT_GT(refused, 0) << "the flood's checks ran";
            run(2min);
        }
    }
}

} // namespace
} // namespace pelrano
