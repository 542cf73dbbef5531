#include "settings/accounts/check_gate.h"

#include <gtest/gtest.h>

#include <map>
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
        if (m_gate.offer(ticket, check) != CheckGate::Refusal::none)
            asked.answer = -1;
        turns();
        return ticket;
    }

    // Answers the checks whose time has come and gives the turns due now.
    void turns()
    {
        for (int round = 0; round < 8; ++round) {
            for (auto& [ticket, asked] : m_asked) {
                if (asked.started && asked.answer == -2 && asked.endsAt <= m_now) {
                    asked.answer = asked.right ? 1 : 0;
                    m_gate.ended(ticket, asked.right ? CheckGate::Outcome::accepted : CheckGate::Outcome::refused);
                }
            }
            const CheckGate::Turns due = m_gate.due();
            for (const auto& [ticket, why] : due.busy)
                m_asked[ticket].answer = -1;
            for (const CheckGate::Ticket ticket : due.start) {
                m_asked[ticket].started = true;
                m_asked[ticket].endsAt = m_now + m_latency;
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
    // The server's LAN is fd00:1901::/64.
    CheckGate m_gate{[this] { return m_now; },
                     [] { return std::vector<LinkNetwork>{*linkNetworkOf("fd00:1901::/64")}; }};
    std::map<CheckGate::Ticket, Asked> m_asked;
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
                EXPECT_EQ(answerWithin(ask(account, source, true), 10s), 1) << source << " at " << second << " s";
            }
            run(3s);
        }
        run(1h);
    }
}

} // namespace
} // namespace pelrano
