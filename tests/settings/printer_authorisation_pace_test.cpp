// The pace of printer-authorisation checks from apps and relays: the account's bound on failures,
// the devices that passed before, the line of checks at the server's bound and at each source's
// pace, and the checks the server does not run, which are answered busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "settings/preferences.h"
#include "support/authorisation_fixture.h"

namespace pelrano {
namespace {

using test::answerCode;
using test::PrinterAuthorisation;
using Answer = Preferences::AuthorisationAnswer;

constexpr auto kAllTypes = {Preferences::kAuthoriseComputerAccount, Preferences::kAuthoriseLDAP,
                            Preferences::kAuthoriseUserList};

long countLines(const std::vector<std::string>& lines, const char* part)
{
    return std::count_if(lines.begin(), lines.end(),
                         [part](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Guesses at one account are bounded across all sources, for every kind of check and whoever the
// service runs as: 100 addresses guessing for an hour run fewer than 100 checks, and the account's
// owner, from the device it printed from before, gets in at once meanwhile. A guess the pace
// refuses is not checked: it is answered busy.
TEST_F(PrinterAuthorisation, OneAccountHoldsItsBoundAcrossAHundredAddresses)
{
    forEachType(kAllTypes, [&](Preferences& settings, std::chrono::steady_clock::time_point& now,
                               std::int16_t type) {
        ASSERT_EQ(checkNow(settings, "anna", "right", "203.0.113.1", "owner-run"), 1);
        m_lines.clear();
        for (int second = 0; second < 3600; second += 20) {
            for (int address = 0; address < 100; ++address)
                EXPECT_NE(checkNow(settings, "anna", "wrong", "198.51.100." + std::to_string(address)), 1);
            if (second % 900 == 600) {
                EXPECT_EQ(checkNow(settings, "anna", "right", "203.0.113.1", "owner-run"), 1)
                    << type << " " << second;
            }
            now += std::chrono::seconds(20);
        }
        const long ran = countLines(m_lines, "result=Failed");
        EXPECT_LT(ran, 100) << type;
        EXPECT_GT(ran, 0) << type;
        EXPECT_EQ(ran + countLines(m_lines, "result=Busy"), 100 * 3600 / 20) << "every guess ran or is busy";
    });
}

// Guesses at the highest rate the server takes, for a minute: from a new address of one IPv6
// network every time, and from 100 IPv4 addresses, each at its own pace. The owner's right
// password, from the device that printed with it before, is accepted every time, for every kind
// of check.
TEST_F(PrinterAuthorisation, ADeviceThatPassedGetsInThroughAnyFlood)
{
    struct Flood {
        const char* name;
        std::string (*source)(int guess);
    };
    const Flood floods[] = {
        {"one /64",
         [](int guess) {
             return "2001:db8:bad:1:" + std::to_string(guess / 1000 % 1000) + ":" +
                    std::to_string(guess % 1000) + "::1";
         }},
        {"100 IPv4 addresses", [](int guess) { return "198.51.100." + std::to_string(guess % 100); }},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        forEachType(kAllTypes, [&](Preferences& settings, std::chrono::steady_clock::time_point& now,
                                   std::int16_t type) {
            ASSERT_EQ(checkNow(settings, "anna", "right", "2001:db8:600d:1::5", "owner-run"), 1);
            int guess = 0;
            int owner = 0;
            for (int tick = 0; tick < 600; ++tick) {
                // 100 IPv4 addresses at three checks a second each: 30 guesses every 100 ms.
                for (int i = 0; i < 30; ++i, ++guess)
                    settings.authoriseUserLater(
                        UString("anna"), UString("wrong"), [](Answer) {}, flood.source(guess));
                settle(settings);
                if (tick % 50 == 49) {
                    EXPECT_EQ(checkNow(settings, "anna", "right", "2001:db8:600d:1::5", "owner-run"), 1)
                        << type << " at " << tick * 100 << " ms";
                    ++owner;
                }
                now += std::chrono::milliseconds(100);
            }
            EXPECT_EQ(owner, 12);
        });
    }
}

// A check the pace refuses is not run: it is answered busy, never as a wrong password, and its
// address has not failed: once the spacing of the account's reserve has passed, the same address's
// right password takes the reserve as a fresh one does.
TEST_F(PrinterAuthorisation, ACheckNotRunIsBusyAndMarksNothing)
{
    forEachType(kAllTypes, [&](Preferences& settings, std::chrono::steady_clock::time_point& now,
                               std::int16_t type) {
        const int open = static_cast<int>(AccountPace::kBurst - AccountPace::kReserve);
        for (int i = 0; i < open; ++i)
            EXPECT_EQ(checkNow(settings, "anna", "wrong", "10.0.0.1"), 0) << type << " " << i;
        EXPECT_EQ(checkNow(settings, "anna", "right", "10.0.0.1"), -1)
            << "a failed source, kept out of the reserve";
        EXPECT_EQ(checkNow(settings, "anna", "wrong", "10.0.0.2"), 0) << "a fresh one takes a reserve token";
        m_lines.clear();
        EXPECT_EQ(checkNow(settings, "anna", "right", "10.0.0.3"), -1) << "within the reserve's spacing";
        ASSERT_EQ(m_lines.size(), 1u);
        EXPECT_EQ(m_lines[0], "Printer authorisation, type=" + std::to_string(type) +
                                  ", result=Busy - too many failed checks of this account, from 10.0.0.3");
        now += AccountPace::kReserveSpacing;
        EXPECT_EQ(checkNow(settings, "anna", "right", "10.0.0.3"), 1) << "not marked as failed: " << type;
    });
}

// Twenty users of system accounts print at once, with no attack, through a check helper slower
// than the server's bound (two seconds a check, four at once at most): each check waits its turn,
// and every right password gets in.
TEST_F(PrinterAuthorisation, TwentyUsersPrintingAtOnceAllGetIn)
{
    for (const std::int16_t type : {Preferences::kAuthoriseComputerAccount, Preferences::kAuthoriseLDAP}) {
        std::chrono::steady_clock::time_point now{};
        PreferencesContext context = fakeContext();
        context.checkClock = [&now] { return now; };
        Preferences settings(context);
        settings.authorisationType = type;
        std::vector<int> answers(20, -2);
        for (int user = 0; user < 20; ++user)
            settings.authoriseUserLater(
                UString(("user" + std::to_string(user)).c_str()), UString("right"),
                [&answers, user](Answer a) { answers[static_cast<std::size_t>(user)] = answerCode(a); },
                "192.168.1." + std::to_string(10 + user), "run" + std::to_string(user));
        for (int tick = 1; tick <= 150 && std::count(answers.begin(), answers.end(), 1) < 20; ++tick) {
            now += std::chrono::milliseconds(100);
            // The helper answers two seconds after it was asked.
            if (tick % 20 == 0) {
                endMevThreads();
                runPendingCallbacks(nowMillis());
            }
            settings.runWaitingChecks();
        }
        EXPECT_EQ(answers, std::vector<int>(20, 1)) << type;
        EXPECT_EQ(m_checker->calls.size(), 20u);
        m_checker->calls.clear();
    }
}

// Six users print at once through an account service, four checks at a time, while the loop is
// too busy for an idle pass (no pending callbacks run): each answer is posted to the loop as its
// check ends, so it reaches its app and frees its place for the next in line all the same.
TEST_F(PrinterAuthorisation, AnswersFreeTheirPlacesWithoutAnIdlePass)
{
    for (const std::int16_t type : {Preferences::kAuthoriseComputerAccount, Preferences::kAuthoriseLDAP}) {
        SCOPED_TRACE(type);
        std::mutex mutex;
        std::vector<std::function<void()>> posted;
        std::chrono::steady_clock::time_point now{};
        PreferencesContext context = fakeContext();
        context.checkClock = [&now] { return now; };
        context.checkAnswerPost = [&](std::function<void()> task) {
            const std::lock_guard lock(mutex);
            posted.push_back(std::move(task));
        };
        // The loop's turn: the tasks posted since the last one, each answer once.
        const auto loopTurn = [&] {
            endMevThreads();
            std::vector<std::function<void()>> tasks;
            {
                const std::lock_guard lock(mutex);
                tasks.swap(posted);
            }
            for (const auto& task : tasks)
                task();
        };
        Preferences settings(context);
        settings.authorisationType = type;
        std::vector<int> answers(6, -2);
        for (int user = 0; user < 6; ++user)
            settings.authoriseUserLater(
                UString(("user" + std::to_string(user)).c_str()), UString("right"),
                [&answers, user](Answer a) { answers[static_cast<std::size_t>(user)] = answerCode(a); },
                "192.168.1." + std::to_string(10 + user), "run" + std::to_string(user));
        loopTurn();
        EXPECT_EQ(answers, (std::vector<int>{1, 1, 1, 1, -2, -2})) << "four at once";
        loopTurn();
        EXPECT_EQ(answers, std::vector<int>(6, 1));
        EXPECT_EQ(m_checker->calls.size(), 6u);
        EXPECT_EQ(countLines(m_lines, "result=OK"), 6) << "each answer logged once";
        m_checker->calls.clear();
        m_lines.clear();
    }
}

// One app prints twelve documents at once, on twelve connections from one address: the checks
// past the address's pace wait their turn, and all twelve get in within a few seconds.
TEST_F(PrinterAuthorisation, AnAppPrintingTwelveAtOnceGetsAllIn)
{
    forEachType(kAllTypes,
                [&](Preferences& settings, std::chrono::steady_clock::time_point& now, std::int16_t type) {
                    std::vector<int> answers;
                    for (int i = 0; i < 12; ++i)
                        settings.authoriseUserLater(
                            UString("anna"), UString("right"),
                            [&](Answer a) { answers.push_back(answerCode(a)); }, "192.0.2.7", "run");
                    settle(settings);
                    EXPECT_EQ(answers.size(), 3u) << "the address's pace lets three through at once";
                    for (int tick = 0; tick < 40; ++tick) {
                        now += std::chrono::milliseconds(100);
                        settle(settings);
                    }
                    EXPECT_EQ(answers, std::vector<int>(12, 1)) << type;
                });
}

// Every kind of check is paced per source (an app's address, or a relay's invitation): a flood
// from one source, each guess at another account, passes as many at once as the pace holds, then
// waits its turn at the pace, and past its network's share of the line is answered busy; another source goes
// first meanwhile. Checks without a source (the settings dialog's own) are not paced.
TEST_F(PrinterAuthorisation, EveryCheckIsPacedPerSource)
{
    const struct {
        std::int16_t type;
        const char* source;
    } cases[] = {
        {Preferences::kAuthoriseComputerAccount, "192.0.2.7"},
        {Preferences::kAuthoriseDomainAccount, "192.0.2.7"},
        {Preferences::kAuthoriseLDAP, "192.0.2.7"},
        {Preferences::kAuthoriseUserList, "192.0.2.7"},
        {Preferences::kAuthoriseUserList, "relay 3f9a"},
        {Preferences::kAuthoriseLDAP, "relay 3f9a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.source);
        std::chrono::steady_clock::time_point now{};
        PreferencesContext context = fakeContext();
        context.checkClock = [&now] { return now; };
        Preferences settings(context);
        settings.authorisationType = c.type;
        settings.userList.append(new UserAccess(UString("anna"), UString("right")));
        m_lines.clear();
        const int flood = 100;
        for (int i = 0; i < flood; ++i)
            settings.authoriseUserLater(
                UString(("user" + std::to_string(i)).c_str()), UString("wrong"), [](Answer) {}, c.source);
        settle(settings);
        EXPECT_EQ(countLines(m_lines, "result=Failed"), 3);
        const std::string busy = "Printer authorisation, type=" + std::to_string(c.type) +
                                 ", result=Busy - too many checks waiting, from " + c.source;
        EXPECT_EQ(std::count(m_lines.begin(), m_lines.end(), busy),
                  flood - 3 - static_cast<long>(CheckQueue::kNetworkShare));
        EXPECT_EQ(checkNow(settings, "anna", "right", "192.0.2.8"), 1) << "another source goes on";

        for (int tick = 0; tick < 20; ++tick) {
            now += std::chrono::milliseconds(100);
            settle(settings);
        }
        EXPECT_GE(countLines(m_lines, "result=Failed"), 3 + 5) << "three a second";
        EXPECT_LE(countLines(m_lines, "result=Failed"), 3 + 6);
        const long ran = countLines(m_lines, "result=");
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(checkNow(settings, "anna", "wrong", ""), 0) << "no source, no pace";
        EXPECT_EQ(countLines(m_lines, "result="), ran + 10);
    }
}

// The administrator sets the pace in the server limits: a flood from one source passes that many
// checks at once, then that many a second.
TEST_F(PrinterAuthorisation, ThePaceIsTheServerLimitsOne)
{
    std::chrono::steady_clock::time_point now{};
    PreferencesContext context = fakeContext();
    context.checkClock = [&now] { return now; };
    Preferences settings(context);
    settings.authorisationType = Preferences::kAuthoriseComputerAccount;
    ASSERT_EQ(settings.serverLimits.apply("authorisation-checks-per-second 10\n"
                                          "account-service-checks-per-second 100\n",
                                          [](const UString&) {}),
              2);
    // Each guess at another account, so that only the pace per source holds them.
    int account = 0;
    const auto flood = [&] {
        const std::size_t before = m_checker->calls.size();
        for (int i = 0; i < 100; ++i) {
            const UString user(("user" + std::to_string(++account)).c_str());
            settings.authoriseUserLater(
                user, UString("wrong"), [](Answer) {}, "192.0.2.9");
            settle(settings);
        }
        return m_checker->calls.size() - before;
    };
    EXPECT_EQ(flood(), 10u);
    now += std::chrono::milliseconds(500);
    EXPECT_EQ(flood(), 5u) << "half a second refills half";
}

// Spraying a new user name per guess from 100 addresses, each within its own pace: the checks
// that reach the account service keep within the server's bound, so many a second and so many at
// once, and the owner's device that passed before goes first meanwhile. Checks past the bound wait
// their turn or are answered busy; none is answered as a wrong password unchecked.
TEST_F(PrinterAuthorisation, SprayingNamesKeepsWithinTheServersBound)
{
    for (const std::int16_t type : {Preferences::kAuthoriseComputerAccount, Preferences::kAuthoriseLDAP}) {
        std::chrono::steady_clock::time_point now{};
        PreferencesContext context = fakeContext();
        context.checkClock = [&now] { return now; };
        Preferences settings(context);
        settings.authorisationType = type;
        ASSERT_EQ(checkNow(settings, "anna", "right", "203.0.113.1", "owner-run"), 1);
        now += std::chrono::seconds(10);
        const std::size_t before = m_checker->calls.size();
        int refused = 0;
        int name = 0;
        const int seconds = 10;
        for (int tick = 0; tick < 10 * seconds; ++tick) {
            for (int i = 0; i < 10; ++i) {
                const std::string source = "198.51.100." + std::to_string(tick % 10 * 10 + i);
                const UString user(("user" + std::to_string(name++ % 1000)).c_str());
                settings.authoriseUserLater(
                    user, UString("wrong"), [&](Answer a) { refused += a == Answer::refused ? 1 : 0; },
                    source);
            }
            settle(settings);
            now += std::chrono::milliseconds(100);
        }
        const auto& limits = settings.serverLimits;
        const std::size_t bound = static_cast<std::size_t>(limits.accountServiceChecksPerSecond *
                                                           (ServiceBound::kBurstSeconds + seconds));
        const std::size_t ran = m_checker->calls.size() - before;
        EXPECT_LE(ran, bound) << type;
        EXPECT_GT(ran, bound / 2) << type;
        EXPECT_EQ(static_cast<std::size_t>(refused), ran) << "only the checks that ran are refused";
        EXPECT_EQ(checkNow(settings, "anna", "right", "203.0.113.1", "owner-run"), 1)
            << "the owner goes first";

        // So many at once: checks not yet answered hold their places, the rest wait for them.
        now += std::chrono::seconds(30);
        settle(settings);
        const std::size_t held = m_checker->calls.size();
        std::vector<int> answers;
        for (int i = 0; i < 10; ++i)
            settings.authoriseUserLater(
                UString(("held" + std::to_string(i)).c_str()), UString("wrong"),
                [&](Answer a) { answers.push_back(answerCode(a)); }, "192.0.2." + std::to_string(i));
        endMevThreads();
        const std::size_t perCheck = 1;
        EXPECT_EQ(m_checker->calls.size() - held,
                  perCheck * static_cast<std::size_t>(limits.accountServiceChecksAtOnce));
        EXPECT_TRUE(answers.empty());
        for (int tick = 0; tick < 30; ++tick) {
            now += std::chrono::milliseconds(100);
            settle(settings);
        }
        EXPECT_EQ(answers, std::vector<int>(10, 0)) << "each checked in its turn";
    }
}

} // namespace
} // namespace pelrano
