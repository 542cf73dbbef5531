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
#include "support/authorisation_fixture.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::FakeAccountChecker;
using test::PrinterAuthorisation;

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
        settings.authoriseUserLater(
            UString("anna"), UString(password),
            [&](Preferences::AuthorisationAnswer r) { answers.push_back(test::answerCode(r)); });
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
    settings.authoriseUserLater(UString("anna"), UString("x"), [&](Preferences::AuthorisationAnswer r) {
        answers.push_back(test::answerCode(r) + 10);
    });
    settings.authorisationType = Preferences::kAuthoriseDomainAccount;
    settings.authoriseUserLater(UString("anna"), UString(""), [&](Preferences::AuthorisationAnswer r) {
        answers.push_back(test::answerCode(r) + 20);
    });
    EXPECT_EQ(answers, (std::vector<int>{1, 0, 10, 20}));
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
        settings.authoriseUserLater(UString("anna"), UString("right"),
                                    [&](Preferences::AuthorisationAnswer) { called = true; });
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
