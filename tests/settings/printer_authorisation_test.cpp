#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/mev_callback.h"
#include "core/threads/mev_thread.h"
#include "core/time/date_time.h"
#include "settings/account_checker.h"
#include "settings/ldap_login.h"
#include "settings/preferences.h"
#include "support/settings_fixture.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// Answers from a table and records what it was asked and on which thread (workers may ask at
// once; read the records once they have ended).
class FakeAccountChecker : public AccountChecker {
public:
    int checkWindowsLogon(const UString& userName, const UString& password, int useComputerName,
                          UString& reason) override
    {
        const std::lock_guard lock(m_mutex);
        calls.push_back("logon " + utf8(userName) + " " + std::to_string(useComputerName));
        threads.push_back(std::this_thread::get_id());
        reason = logonReason;
        return utf8(password) == "right" ? 1 : 0;
    }
    int checkLDAPLogin(const UString& userName, const UString& password, const NetworkServer& server,
                       UString& reason, const CheckLog& log) override
    {
        const std::lock_guard lock(m_mutex);
        calls.push_back("ldap " + utf8(userName) + " " + utf8(server.getAddress()));
        threads.push_back(std::this_thread::get_id());
        log(UString("LDAP: fake line"));
        if (utf8(password) == "right")
            return 1;
        reason = "Invalid username or password";
        return 0;
    }

    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    UString logonReason;

private:
    std::mutex m_mutex;
};

class PrinterAuthorisation : public SettingsTest {
protected:
    PreferencesContext fakeContext()
    {
        PreferencesContext c = context();
        c.accountChecker = m_checker;
        return c;
    }

    // Runs `body` with settings of each type on a clock of their own, which the body steps; the
    // user list holds anna's right password.
    template <typename Body> void forEachType(std::initializer_list<std::int16_t> types, Body body)
    {
        for (const std::int16_t type : types) {
            std::chrono::steady_clock::time_point now{};
            PreferencesContext context = fakeContext();
            context.checkClock = [&now] { return now; };
            Preferences settings(context);
            settings.authorisationType = type;
            settings.userList.append(new UserAccess(UString("anna"), UString("right")));
            body(settings, now, type);
        }
    }

    std::shared_ptr<FakeAccountChecker> m_checker = std::make_shared<FakeAccountChecker>();
};

TEST_F(PrinterAuthorisation, LogLinesByType)
{
    Preferences settings(fakeContext());
    settings.userList.append(new UserAccess(UString("anna"), UString("Secret")));
    settings.userList.append(new UserAccess(UString("anna"), UString("other")));
    settings.ldapServer.setAddress(UString("dir.lan"));
    m_checker->logonReason = "Unable to retrieve domain info";

    const struct {
        std::int16_t type;
        const char* user;
        const char* password;
        int result;
        const char* line;
    } cases[] = {
        {0, "anna", "Secret", 1, "Printer authorisation, type=0, result=OK"},
        {0, "anna", "other", 1, "Printer authorisation, type=0, result=OK"},
        {0, "anna", "secret", 0, "Printer authorisation, type=0, result=Failed"},
        {0, "Anna", "Secret", 0, "Printer authorisation, type=0, result=Failed"},
        {0, "anna", "Secre", 0, "Printer authorisation, type=0, result=Failed"},
        {3, "anna", "", 0, "Printer authorisation, type=3, result=Failed - username or password empty"},
        {0, "", "Secret", 0, "Printer authorisation, type=0, result=Failed - username or password empty"},
        {4, "anna", "wrong", 0,
         "Printer authorisation, type=4, result=Failed - Unable to retrieve domain info"},
        {3, "anna", "right", 1, "Printer authorisation, type=3, result=OK"},
        {2, "anna", "wrong", 0,
         "Printer authorisation, type=2, result=Failed - Invalid username or password"},
        {2, "anna", "right", 1, "Printer authorisation, type=2, result=OK"},
        {1, "anna", "Secret", 0, "Printer authorisation, type=1, result=Failed"},
        {7, "anna", "right", 0, "Printer authorisation, type=7, result=Failed"},
    };
    for (const auto& c : cases) {
        m_lines.clear();
        settings.authorisationType = c.type;
        EXPECT_EQ(settings.authoriseUser(UString(c.user), UString(c.password)), c.result) << c.line;
        ASSERT_FALSE(m_lines.empty());
        EXPECT_EQ(m_lines.back(), c.line);
        for (const std::string& line : m_lines)
            EXPECT_EQ(line.find(c.password[0] != '\0' ? c.password : "\x01"), std::string::npos) << line;
    }
    // Only the checks with both texts reached the services: types 3, 4 and 2, never 1 or 7.
    EXPECT_EQ(m_checker->calls, (std::vector<std::string>{"logon anna 0", "logon anna 1", "ldap anna dir.lan",
                                                          "ldap anna dir.lan"}));
}

TEST_F(PrinterAuthorisation, EmptyUserListRefuses)
{
    Preferences settings(fakeContext());
    EXPECT_EQ(settings.authoriseUser(UString("anna"), UString("pw")), 0);
    EXPECT_EQ(m_lines.back(), "Printer authorisation, type=0, result=Failed");
}

TEST_F(PrinterAuthorisation, LaterRunsServiceChecksOnAWorker)
{
    Preferences settings(fakeContext());
    settings.authorisationType = Preferences::kAuthoriseLDAP;
    settings.ldapServer.setAddress(UString("dir.lan"));
    std::vector<int> answers;
    // One at a time: two workers may finish in either order.
    for (const char* password : {"right", "wrong"}) {
        settings.authoriseUserLater(UString("anna"), UString(password), [&](int r) { answers.push_back(r); });
        endMevThreads();
        EXPECT_EQ(answers.size(), password[0] == 'r' ? 0u : 1u);
        runPendingCallbacks(nowMillis());
    }
    EXPECT_EQ(answers, (std::vector<int>{1, 0}));
    for (std::thread::id id : m_checker->threads)
        EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(m_lines, (std::vector<std::string>{
                           "LDAP: fake line", "Printer authorisation, type=2, result=OK", "LDAP: fake line",
                           "Printer authorisation, type=2, result=Failed - Invalid username or password"}));

    // The user list and refusals without a check answer at once.
    settings.authorisationType = Preferences::kAuthoriseUserList;
    settings.authoriseUserLater(UString("anna"), UString("x"), [&](int r) { answers.push_back(r + 10); });
    settings.authorisationType = Preferences::kAuthoriseDomainAccount;
    settings.authoriseUserLater(UString("anna"), UString(""), [&](int r) { answers.push_back(r + 20); });
    EXPECT_EQ(answers, (std::vector<int>{1, 0, 10, 20}));
}

// System-account checks from one address are passed on at the rate's pace; one over it is
// refused at once, without a check, and says why.
// Every kind of check is paced per source (an app's address, or a relay's invitation): a flood
// from one source is refused unchecked with one line each, other sources go on, and the pace
// refills. Only checks without a source (the settings dialog's own) are not paced.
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
        std::chrono::steady_clock::time_point now{};
        PreferencesContext context = fakeContext();
        context.checkClock = [&now] { return now; };
        Preferences settings(context);
        settings.authorisationType = c.type;
        settings.userList.append(new UserAccess(UString("anna"), UString("right")));
        std::vector<int> answers;
        const auto check = [&](const char* source, const char* password) {
            settings.authoriseUserLater(
                UString("anna"), UString(password), [&](int r) { answers.push_back(r); }, source);
            endMevThreads();
            runPendingCallbacks(nowMillis());
        };
        const std::size_t callsBefore = m_checker->calls.size();
        m_lines.clear();
        for (int i = 0; i < 50; ++i)
            check(c.source, "wrong");
        check(c.source, "right");
        check("192.0.2.8", "right");
        const std::size_t passedOn = c.type == Preferences::kAuthoriseUserList ? 0 : 4;
        EXPECT_EQ(m_checker->calls.size() - callsBefore, passedOn) << c.type << " " << c.source;
        EXPECT_EQ(answers.back(), 1) << "another source goes on";
        EXPECT_EQ(answers[answers.size() - 2], 0) << "paced even with the right password";
        const std::string paced = "Printer authorisation, type=" + std::to_string(c.type) +
                                  ", result=Failed - too many checks from " + c.source;
        EXPECT_EQ(std::count(m_lines.begin(), m_lines.end(), paced), 51 - 3) << c.type << " " << c.source;
        // The source's own pace refills within a second; its failures cost the account's pace
        // too, which takes a minute to give one back to a source that failed.
        now += std::chrono::seconds(60);
        check(c.source, "right");
        EXPECT_EQ(answers.back(), 1) << "refilled";
        for (int i = 0; i < 10; ++i)
            check("", "wrong");
        EXPECT_EQ(std::count(m_lines.begin(), m_lines.end(), paced), 51 - 3) << "no source, no pace";
    }
}

// Guesses at one account are bounded across all sources, for every kind of check and whoever
// the service runs as: 100 addresses guessing for an hour run fewer than 100 checks, and the
// account's owner, from an address that has not failed, gets in at once meanwhile. A refused
// guess is answered as a wrong password is.
TEST_F(PrinterAuthorisation, OneAccountHoldsItsBoundAcrossAHundredAddresses)
{
    const auto types = {Preferences::kAuthoriseComputerAccount, Preferences::kAuthoriseLDAP,
                        Preferences::kAuthoriseUserList};
    forEachType(types, [&](Preferences& settings, std::chrono::steady_clock::time_point& now,
                           std::int16_t type) {
        int answer = -1;
        const auto check = [&](const std::string& source, const char* password) {
            answer = -1;
            settings.authoriseUserLater(
                UString("anna"), UString(password), [&](int r) { answer = r; }, source);
            endMevThreads();
            runPendingCallbacks(nowMillis());
            return answer;
        };
        m_lines.clear();
        for (int second = 0; second < 3600; second += 20) {
            for (int address = 0; address < 100; ++address)
                EXPECT_EQ(check("198.51.100." + std::to_string(address), "wrong"), 0);
            if (second % 900 == 600) {
                EXPECT_EQ(check("203.0.113." + std::to_string(second), "right"), 1) << type << " " << second;
            }
            now += std::chrono::seconds(20);
        }
        const long ran = std::count_if(m_lines.begin(), m_lines.end(), [](const std::string& line) {
            return line.find("result=Failed") != std::string::npos &&
                   line.find("too many") == std::string::npos;
        });
        EXPECT_LT(ran, 100) << type;
        EXPECT_GT(ran, 0) << type;
    });
}

// 200 addresses that never failed flood one account from the first moment, each guessing every
// 100 ms: the owner, from an address of its own, gets in a few seconds into the flood, for every
// kind of check, through the account's pace and the server's bound of checks alike.
TEST_F(PrinterAuthorisation, TheOwnerGetsInAtTheStartOfAFlood)
{
    const auto types = {Preferences::kAuthoriseLDAP, Preferences::kAuthoriseComputerAccount,
                        Preferences::kAuthoriseUserList};
    forEachType(types, [&](Preferences& settings, std::chrono::steady_clock::time_point& now,
                           std::int16_t type) {
        settings.ldapServer.setAddress(UString("dir.lan"));
        for (int tick = 0; tick < 100; ++tick) {
            for (int address = 0; address < 200; ++address)
                settings.authoriseUserLater(
                    UString("anna"), UString("wrong"), [](int) {}, "198.51.100." + std::to_string(address));
            int answer = -1;
            if (tick == 30 || tick == 80)
                settings.authoriseUserLater(
                    UString("anna"), UString("right"), [&](int r) { answer = r; },
                    "203.0.113." + std::to_string(tick));
            endMevThreads();
            runPendingCallbacks(nowMillis());
            if (tick == 30 || tick == 80) {
                EXPECT_EQ(answer, 1) << type << " at " << tick * 100 << " ms";
            }
            now += std::chrono::milliseconds(100);
        }
    });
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
                user, UString("wrong"), [](int) {}, "192.0.2.9");
            endMevThreads();
            runPendingCallbacks(nowMillis());
        }
        return m_checker->calls.size() - before;
    };
    EXPECT_EQ(flood(), 10u);
    now += std::chrono::milliseconds(500);
    EXPECT_EQ(flood(), 5u) << "half a second refills half";
}

// Spraying a new user name per guess from 100 addresses, each within its own pace: the checks
// that reach the account service keep within the server's bound, so many a second and so many
// at once, and the room kept for sources that have not failed lets the owner in meanwhile. A
// check past the bound is refused unrun, as a wrong password is.
TEST_F(PrinterAuthorisation, SprayingNamesKeepsWithinTheServersBound)
{
    for (const std::int16_t type : {Preferences::kAuthoriseComputerAccount, Preferences::kAuthoriseLDAP}) {
        std::chrono::steady_clock::time_point now{};
        PreferencesContext context = fakeContext();
        context.checkClock = [&now] { return now; };
        Preferences settings(context);
        settings.authorisationType = type;
        const std::size_t before = m_checker->calls.size();
        int refused = 0;
        int name = 0;
        const int seconds = 10;
        for (int tick = 0; tick < 10 * seconds; ++tick) {
            for (int i = 0; i < 10; ++i) {
                const std::string source = "198.51.100." + std::to_string(tick % 10 * 10 + i);
                const UString user(("user" + std::to_string(name++ % 1000)).c_str());
                settings.authoriseUserLater(
                    user, UString("wrong"), [&](int r) { refused += r == 0 ? 1 : 0; }, source);
            }
            endMevThreads();
            runPendingCallbacks(nowMillis());
            now += std::chrono::milliseconds(100);
        }
        const auto& limits = settings.serverLimits;
        const std::size_t bound = static_cast<std::size_t>(limits.accountServiceChecksPerSecond *
                                                           (ServiceBound::kBurstSeconds + seconds));
        EXPECT_LE(m_checker->calls.size() - before, bound) << type;
        EXPECT_GT(m_checker->calls.size() - before, bound / 2) << type;
        EXPECT_EQ(refused, 10 * 10 * seconds) << "every guess answered as a wrong password";

        int answer = -1;
        settings.authoriseUserLater(
            UString("anna"), UString("right"), [&](int r) { answer = r; }, "203.0.113.1");
        endMevThreads();
        runPendingCallbacks(nowMillis());
        EXPECT_EQ(answer, 1) << "the owner, from a source that has not failed";

        // So many at once: checks not yet answered hold their places.
        now += std::chrono::seconds(10);
        const std::size_t held = m_checker->calls.size();
        std::vector<int> answers;
        for (int i = 0; i < 10; ++i)
            settings.authoriseUserLater(
                UString(("held" + std::to_string(i)).c_str()), UString("wrong"),
                [&](int r) { answers.push_back(r); }, "192.0.2." + std::to_string(i));
        endMevThreads();
        EXPECT_EQ(m_checker->calls.size() - held,
                  static_cast<std::size_t>(limits.accountServiceChecksAtOnce));
        EXPECT_EQ(answers.size(), 10u - limits.accountServiceChecksAtOnce) << "the rest refused at once";
        runPendingCallbacks(nowMillis());
        EXPECT_EQ(answers.size(), 10u);
    }
}

// What the account helper answers reaches the log line: a wrong password alone says nothing
// more, every other refusal its reason (a helper that lost its right must not look like a wrong
// password).
TEST_F(PrinterAuthorisation, TheHelpersReasonIsInTheLogLine)
{
    test::TempFolder folder;
    const struct {
        const char* answer;
        const char* line;
    } cases[] = {
        {"0", "Printer authorisation, type=3, result=OK"},
        {"1", "Printer authorisation, type=3, result=Failed"},
        {"2", "Printer authorisation, type=3, result=Failed - pelrano-auth could not read the request"},
        {"4", "Printer authorisation, type=3, result=Failed - this user may check only its own account (the "
              "administrator allows more in /etc/pelrano/account-checkers)"},
        {"5", "Printer authorisation, type=3, result=Failed - root and system accounts may not print"},
        {"6", "Printer authorisation, type=3, result=Failed - too many failed checks of late, try again in a "
              "minute"},
        {"7", "Printer authorisation, type=3, result=Failed - pelrano-auth lacks its right to check other "
              "accounts (run: sudo pelrano --install-service)"},
        {"9", "Printer authorisation, type=3, result=Failed - pelrano-auth gave no answer"},
    };
    for (const auto& c : cases) {
        const std::string helper = folder.file(std::string("helper") + c.answer);
        test::writeWholeFile(helper, std::string("#!/bin/sh\ncat >/dev/null\necho ") + c.answer + "\n");
        ::chmod(helper.c_str(), 0755);
        WorkstationSources sources;
        sources.hostName = [] { return std::string("lab"); };
        PreferencesContext context = SettingsTest::context();
        context.accountChecker = std::make_shared<SystemAccountChecker>(sources, helper);
        Preferences settings(context);
        settings.authorisationType = Preferences::kAuthoriseComputerAccount;
        settings.authoriseUser(UString("anna"), UString("pw"));
        EXPECT_EQ(m_lines.back(), c.line) << c.answer;
    }
}

TEST_F(PrinterAuthorisation, AnswerDroppedWhenSettingsAreGone)
{
    bool called = false;
    {
        Preferences settings(fakeContext());
        settings.authorisationType = Preferences::kAuthoriseComputerAccount;
        settings.authoriseUserLater(UString("anna"), UString("right"), [&](int) { called = true; });
        endMevThreads();
    }
    runPendingCallbacks(nowMillis());
    EXPECT_FALSE(called);
}

TEST(LdapBindName, EscapesTheUserName)
{
    const struct {
        const char* user;
        const char* format;
        std::uint8_t kind;
        const char* name;
    } cases[] = {
        {"anna", "uid=<USER>,dc=corp", 27, "uid=anna,dc=corp"},
        {"anna", "corp.lan", 28, "anna@corp.lan"},
        {"anna", "uid=<USER>,cn=<USER>", 27, "uid=anna,cn=anna"},
        {"anna", "uid=<user>,dc=corp", 27, "uid=<user>,dc=corp"},
        {"anna", "dc=corp", 27, "dc=corp"},
        {"a,ou=admins", "uid=<USER>,dc=corp", 27, "uid=a\\,ou\\=admins,dc=corp"},
        {"x+\"\\<>;", "uid=<USER>", 27, "uid=x\\+\\\"\\\\\\<\\>\\;"},
        {"#lead", "uid=<USER>", 27, "uid=\\#lead"},
        {" both ", "uid=<USER>", 27, "uid=\\ both\\ "},
        {"mid#dle", "uid=<USER>", 27, "uid=mid#dle"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(ldapBindName(UString(c.user), UString(c.format), c.kind)), c.name) << c.user;
}

TEST(LdapLogin, RefusesWithoutServerOrPassword)
{
    std::vector<std::string> lines;
    const CheckLog log = [&](const UString& line) { lines.push_back(utf8(line)); };
    NetworkServer server(27);
    UString reason;
    EXPECT_EQ(checkLDAPLogin(UString("anna"), UString("pw"), server, reason, log), 0);
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_EQ(lines, std::vector<std::string>{"LDAP: Invalid server address for authentication"});

    // An empty password would be an anonymous bind: refused before any connection.
    lines.clear();
    server.setAddress(UString("127.0.0.1"));
    EXPECT_EQ(checkLDAPLogin(UString("anna"), UString(""), server, reason, log), 0);
    EXPECT_EQ(utf8(reason), "Invalid username or password");
    EXPECT_TRUE(lines.empty());
}

// A loopback port that refuses connections: bound, never listening, closed by the caller.
int closedLoopbackPort(int& fd)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The scheme of the address picks plain LDAP or TLS, and the default port with it; the log line
// names what was reached. Nothing listens, so each check ends without a bind.
TEST(LdapLogin, LdapsAddressBindsOverTls)
{
    int fd = -1;
    const int port = closedLoopbackPort(fd);
    const struct {
        const char* address;
        int port;
        const char* line;
    } cases[] = {
        {"ldaps://127.0.0.1", port, "ldaps://127.0.0.1:"},
        {"LDAPS://127.0.0.1", port, "ldaps://127.0.0.1:"},
        {"127.0.0.1", port, "ldap://127.0.0.1:"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        NetworkServer server(27);
        server.setAddress(UString(c.address));
        server.setPort(static_cast<std::uint16_t>(c.port));
        server.setRealm(UString("uid=<USER>,dc=lab"));
        UString reason;
        EXPECT_EQ(checkLDAPLogin(UString("anna"), UString("pw"), server, reason,
                                 [&](const UString& line) { lines.push_back(utf8(line)); }),
                  0)
            << c.address;
        EXPECT_EQ(utf8(reason), "Can't contact LDAP server") << c.address;
        ASSERT_FALSE(lines.empty()) << c.address;
        EXPECT_EQ(lines[0], "LDAP: Connecting to " + std::string(c.line) + std::to_string(c.port) +
                                " format=uid=<USER>,dc=lab")
            << c.address;
    }
    ::close(fd);
}

TEST(WorkstationInfo, GroupFromSambaKerberosOrDns)
{
    test::TempFolder folder;
    WorkstationSources sources;
    sources.sambaConfig = folder.file("smb.conf");
    sources.kerberosConfig = folder.file("krb5.conf");
    sources.resolverConfig = folder.file("resolv.conf");
    std::string host = "box.corp.lan";
    sources.hostName = [&] { return host; };
    UString computer;
    UString group;

    test::writeWholeFile(sources.sambaConfig,
                         "[global]\n  ; comment\n  Workgroup = OFFICE\n[share]\nworkgroup=X\n");
    test::writeWholeFile(sources.kerberosConfig, "[libdefaults]\n\tdefault_realm = CORP.LAN\n");
    test::writeWholeFile(sources.resolverConfig, "search a.lan b.lan\n");
    ASSERT_TRUE(readWorkstationInfo(computer, group, sources));
    EXPECT_EQ(utf8(computer), "box");
    EXPECT_EQ(utf8(group), "OFFICE");

    test::writeWholeFile(sources.sambaConfig, "[global]\n");
    ASSERT_TRUE(readWorkstationInfo(computer, group, sources));
    EXPECT_EQ(utf8(group), "CORP.LAN");

    test::writeWholeFile(sources.kerberosConfig, "");
    ASSERT_TRUE(readWorkstationInfo(computer, group, sources));
    EXPECT_EQ(utf8(group), "corp.lan");

    host = "box";
    ASSERT_TRUE(readWorkstationInfo(computer, group, sources));
    EXPECT_EQ(utf8(group), "a.lan");

    test::writeWholeFile(sources.resolverConfig, "nameserver 127.0.0.1\n");
    ASSERT_TRUE(readWorkstationInfo(computer, group, sources));
    EXPECT_TRUE(group.isEmpty());
    // Without a workgroup or domain a domain check refuses with the fixed reason, before PAM.
    SystemAccountChecker checker(sources);
    UString reason;
    EXPECT_EQ(checker.checkWindowsLogon(UString("anna"), UString("pw"), 0, reason), 0);
    EXPECT_EQ(utf8(reason), "Unable to retrieve domain info");

    host.clear();
    EXPECT_FALSE(readWorkstationInfo(computer, group, sources));
}

} // namespace
} // namespace pelrano
