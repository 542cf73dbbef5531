// Printer authorisation against real services: a private slapd on 127.0.0.1 with a temporary
// database, and PAM with a test account (root only). A test whose service cannot run here
// reports itself skipped.

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <ldap.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/private_slapd.h"
#include "e2e/program_run.h"
#include "settings/account_checker.h"
#include "settings/accounts/pam_check.h"
#include "settings/ldap_login.h"
#include "settings/network_server.h"
#include "settings/pam_service.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::freePort;
using e2e::haveProgram;

std::string utf8(const UString& text)
{
    return text.toMultiByte(65001);
}

int run(const std::string& command)
{
    return e2e::runShell(command);
}

// ---- LDAP ---------------------------------------------------------------------------------------

using e2e::PrivateSlapd;
constexpr const char* kSuffix = PrivateSlapd::kSuffix;

class LdapDirectory : public ::testing::Test {
protected:
    // Started for the first test of the suite, stopped after its last.
    static void SetUpTestSuite()
    {
        s_slapd = new PrivateSlapd;
        s_slapd->start();
    }
    static void TearDownTestSuite()
    {
        delete s_slapd;
        s_slapd = nullptr;
    }

    void SetUp() override
    {
        PELRANO_NEED_PEER(s_slapd->startError(), s_slapd->skipReason());
        m_server.setAddress(UString("127.0.0.1"));
        m_server.setPort(static_cast<std::uint16_t>(s_slapd->port()));
        m_server.setRealm(UString((std::string("uid=<USER>,ou=people,") + kSuffix).c_str()));
    }

    int check(const char* user, const char* password, std::string& reason)
    {
        UString why;
        const int result = checkLDAPLogin(UString(user), UString(password), m_server, why,
                                          [this](const UString& line) { m_lines.push_back(utf8(line)); });
        reason = utf8(why);
        return result;
    }

    NetworkServer m_server{27};
    std::vector<std::string> m_lines;
    static PrivateSlapd* s_slapd;
};

PrivateSlapd* LdapDirectory::s_slapd = nullptr;

TEST_F(LdapDirectory, BindOutcomes)
{
    const struct {
        const char* user;
        const char* password;
        int result;
        const char* reason;
    } cases[] = {
        {"alice", "alicepw1", 1, ""},
        {"alice", "wrong", 0, "Invalid username or password"},
        {"nobody", "x", 0, "Invalid username or password"},
        {"x,y", "commapw", 1, ""},
        // Without escaping this would be alice's own name and her password would pass.
        {"alice,ou=people", "alicepw1", 0, "Invalid username or password"},
        {"alice", "", 0, "Invalid username or password"},
    };
    for (const auto& c : cases) {
        m_lines.clear();
        std::string reason;
        EXPECT_EQ(check(c.user, c.password, reason), c.result) << c.user << " / " << c.password;
        EXPECT_EQ(reason, c.reason) << c.user;
        const std::string connecting =
            "LDAP: Connecting to ldap://127.0.0.1:" + std::to_string(s_slapd->port()) +
            " format=uid=<USER>,ou=people," + kSuffix;
        // The empty password is refused before any connection.
        EXPECT_EQ(m_lines,
                  c.password[0] == '\0' ? std::vector<std::string>{} : std::vector<std::string>{connecting})
            << c.user;
    }
}

TEST_F(LdapDirectory, ServerNotRunning)
{
    m_server.setPort(static_cast<std::uint16_t>(freePort()));
    std::string reason;
    EXPECT_EQ(check("alice", "alicepw1", reason), 0);
    EXPECT_EQ(reason, "Can't contact LDAP server");
    ASSERT_EQ(m_lines.size(), 2u);
    EXPECT_EQ(m_lines[1], "LDAP: Error in authentication: -1 Can't contact LDAP server");
}

// Over ldaps:// the bind goes through TLS: accepted with the certificate's authority trusted,
// refused before any password is sent when the authority is another one or the certificate
// names another host.
TEST_F(LdapDirectory, LdapsChecksTheServerCertificate)
{
    const struct {
        const char* name;
        std::string caFile;
        const char* host;
        const char* password;
        int result;
        const char* reason;
    } cases[] = {
        {"trusted", s_slapd->caFile(), "ldaps://127.0.0.1", "alicepw1", 1, ""},
        {"trusted, wrong password", s_slapd->caFile(), "ldaps://127.0.0.1", "nope", 0,
         "Invalid username or password"},
        {"another authority", s_slapd->otherFile(), "ldaps://127.0.0.1", "alicepw1", 0,
         "Can't contact LDAP server"},
        {"another host name", s_slapd->caFile(), "LDAPS://localhost", "alicepw1", 0,
         "Can't contact LDAP server"},
    };
    for (const auto& c : cases) {
        // The library's default authority, which every new TLS context of a check takes.
        ASSERT_EQ(ldap_set_option(nullptr, LDAP_OPT_X_TLS_CACERTFILE, c.caFile.c_str()), LDAP_OPT_SUCCESS);
        m_server.setAddress(UString(c.host));
        m_server.setPort(static_cast<std::uint16_t>(s_slapd->tlsPort()));
        m_lines.clear();
        std::string reason;
        EXPECT_EQ(check("alice", c.password, reason), c.result) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        ASSERT_FALSE(m_lines.empty()) << c.name;
        EXPECT_EQ(m_lines[0], "LDAP: Connecting to ldaps://" + std::string(std::string(c.host).substr(8)) +
                                  ":" + std::to_string(s_slapd->tlsPort()) + " format=uid=<USER>,ou=people," +
                                  kSuffix)
            << c.name;
    }
    ldap_set_option(nullptr, LDAP_OPT_X_TLS_CACERTFILE, nullptr);
}

TEST_F(LdapDirectory, AuthorisationThroughTheSettings)
{
    test::TempFolder folder;
    test::ScopedEnv config("XDG_CONFIG_HOME", folder.path().c_str());
    PreferencesContext context;
    context.log = [this](const UString& line) { m_lines.push_back(utf8(line)); };
    Preferences settings(context);
    settings.authorisationType = Preferences::kAuthoriseLDAP;
    settings.ldapServer.copyFrom(m_server);
    settings.ldapServer.setKind(27);
    EXPECT_EQ(settings.authoriseUser(UString("alice"), UString("alicepw1")), 1);
    EXPECT_EQ(m_lines.back(), "Printer authorisation, type=2, result=OK");
    EXPECT_EQ(settings.authoriseUser(UString("alice"), UString("nope")), 0);
    EXPECT_EQ(m_lines.back(), "Printer authorisation, type=2, result=Failed - Invalid username or password");
}

// ---- PAM ----------------------------------------------------------------------------------------

constexpr const char* kPamPassword = "Lab-pass-1";
// Named per process, so test processes running side by side never share an account.
const std::string g_pamUserName = "pelranoe2e" + std::to_string(::getpid());
const std::string g_pamServiceName = "pelrano-e2e-" + std::to_string(::getpid());
const char* const kPamUser = g_pamUserName.c_str();
const char* const kPamService = g_pamServiceName.c_str();

// One test account and PAM service for the whole test suite (root only); removed at the end.
class PamEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            s_skipReason = "PAM checks of other accounts need root (useradd, /etc/pam.d)";
            return;
        }
        if (!haveProgram("pamtester") || !haveProgram("useradd") || !haveProgram("chpasswd")) {
            s_skipReason = "pamtester, useradd or chpasswd is not installed";
            return;
        }
        if (::getpwnam(kPamUser) != nullptr || fs::exists(std::string("/etc/pam.d/") + kPamService)) {
            s_startError = "the test account or PAM service exists already";
            return;
        }
        if (!installPamService("/etc/pam.d", kPamService)) {
            s_startError = "cannot write the PAM service file";
            return;
        }
        m_madeService = true;
        // The helper runs the service "pelrano": it sees a copy of /etc/pam.d that has it.
        fs::copy("/etc/pam.d", s_folder.file("pam.d"), fs::copy_options::recursive);
        ASSERT_TRUE(installPamService(s_folder.file("pam.d"), kPamServiceName));
        test::writeWholeFile(s_folder.file("helper"),
                             std::string("#!/bin/sh\nexec unshare --mount --propagation private sh -c "
                                         "'mount --bind \"$0\" /etc/pam.d && exec \"$1\"' '") +
                                 s_folder.file("pam.d") + "' '" PELRANO_ACCOUNT_HELPER "'\n");
        fs::permissions(s_folder.file("helper"), fs::perms::owner_all);
        if (run(std::string("useradd --no-create-home --shell /usr/sbin/nologin ") + kPamUser) != 0 ||
            run(std::string("echo '") + kPamUser + ":" + kPamPassword + "' | chpasswd") != 0) {
            s_startError = "cannot create the test account";
            return;
        }
        m_madeUser = true;
    }

    void TearDown() override
    {
        if (m_madeUser)
            run(std::string("userdel ") + kPamUser + " 2>/dev/null");
        if (m_madeService)
            fs::remove(std::string("/etc/pam.d/") + kPamService);
    }

    // Why this machine cannot run the checks (skips), or why making the account failed (fails).
    static std::string s_skipReason;
    static std::string s_startError;
    // The helper in a mount namespace where the service "pelrano" is the test's.
    static std::string helper() { return s_folder.file("helper"); }
    static test::TempFolder s_folder;

private:
    bool m_madeUser = false;
    bool m_madeService = false;
};

std::string PamEnvironment::s_skipReason;
std::string PamEnvironment::s_startError;
test::TempFolder PamEnvironment::s_folder;

class PamAccounts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pam = new PamEnvironment;
        s_pam->SetUp();
    }
    static void TearDownTestSuite()
    {
        s_pam->TearDown();
        delete s_pam;
        s_pam = nullptr;
    }
    static PamEnvironment* s_pam;

    void SetUp() override { PELRANO_NEED_PEER(PamEnvironment::s_startError, PamEnvironment::s_skipReason); }

    // pamtester's verdict on the same question.
    static int pamtester(const char* password)
    {
        return run(std::string("printf '%s\\n' '") + password + "' | pamtester " + kPamService + " " +
                   kPamUser + " authenticate acct_mgmt >/dev/null 2>&1") == 0
                   ? 1
                   : 0;
    }

    SystemAccountChecker m_checker{{}, PamEnvironment::helper()};
};

PamEnvironment* PamAccounts::s_pam = nullptr;

TEST_F(PamAccounts, RightWrongLockedEmpty)
{
    const struct {
        const char* name;
        const char* password;
        bool locked;
        int result;
    } cases[] = {
        {"right", kPamPassword, false, 1},
        {"wrong", "wrong", false, 0},
        {"locked", kPamPassword, true, 0},
        {"empty", "", false, 0},
    };
    for (const auto& c : cases) {
        if (c.locked)
            run(std::string("usermod -L ") + kPamUser);
        UString reason;
        EXPECT_EQ(m_checker.checkWindowsLogon(UString(kPamUser), UString(c.password), 1, reason), c.result)
            << c.name;
        EXPECT_TRUE(reason.isEmpty()) << c.name;
        if (c.password[0] != '\0') {
            EXPECT_EQ(pamtester(c.password), c.result) << c.name;
        }
        if (c.locked)
            run(std::string("usermod -U ") + kPamUser);
    }
}

// The installed helper (setgid "shadow") as its callers meet it, each an unprivileged user in a
// mount namespace with a private copy of /etc and of /var/lib where the installation's steps
// made the PAM service, the pace folder and the list of account checkers: the service's user
// checks other accounts but never root; a desktop user checks another account only once listed
// (being in the group "pelrano", which shares the settings, is no leave), and then at the pace; a
// helper without its right says so.
TEST_F(PamAccounts, TheSetgidHelperChecksOnlyWhatItsCallerMay)
{
    const group* shadow = ::getgrnam("shadow");
    if (shadow == nullptr)
        GTEST_SKIP() << "no group shadow";
    const gid_t shadowGid = shadow->gr_gid;
    test::TempFolder box;
    fs::permissions(box.path(), fs::perms::all);
    const std::string setgidHelper = box.file("pelrano-auth");
    const std::string plainHelper = box.file("plain-auth");
    fs::copy_file(PELRANO_ACCOUNT_HELPER, setgidHelper);
    fs::copy_file(PELRANO_ACCOUNT_HELPER, plainHelper);
    ASSERT_EQ(::chown(setgidHelper.c_str(), 0, shadowGid), 0);
    ASSERT_EQ(::chmod(setgidHelper.c_str(), 02755), 0);
    ASSERT_EQ(::chmod(plainHelper.c_str(), 0755), 0);
    ASSERT_EQ(run("cp -a /etc '" + box.file("etc") + "' && rm -f '" + box.file("etc") + "'/*.lock"), 0);

    // Runs `checks` in a child that enters the private namespace; its exit status comes back.
    const auto inNamespace = [&](const std::function<int()>& checks) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(box.file("etc").c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0 ||
                ::mount("tmpfs", "/var/lib", "tmpfs", 0, "mode=0755") != 0)
                ::_exit(100);
            ::_exit(checks());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // One check as `user`, with the groups the private /etc gives it: 1 accepted, 0 refused; the
    // reason is written to the box.
    const auto checkAs = [&](const char* user, const std::string& account, const std::string& password,
                             const std::string& helper, const std::string& reasonFile) {
        ::unlink(reasonFile.c_str()); // the last check's, perhaps another user's
        const pid_t child = ::fork();
        if (child == 0) {
            const passwd* entry = ::getpwnam(user);
            if (entry == nullptr || ::initgroups(user, entry->pw_gid) != 0 || ::setgid(entry->pw_gid) != 0 ||
                ::setuid(entry->pw_uid) != 0)
                ::_exit(101);
            SystemAccountChecker checker({}, helper);
            UString reason;
            const int result =
                checker.checkWindowsLogon(UString(account.c_str()), UString(password.c_str()), 1, reason);
            test::writeWholeFile(reasonFile, reason.toMultiByte(kCodePageUTF8));
            ::_exit(result);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string reasonFile = box.file("reason");
    const auto reason = [&] { return test::readWholeFile(reasonFile); };

    const int status = inNamespace([&] {
        std::string detail;
        if (run("getent passwd pelrano >/dev/null || useradd --system --no-create-home pelrano") != 0 ||
            run("getent group pelrano >/dev/null || groupadd --system pelrano") != 0 ||
            run("useradd --no-create-home --shell /usr/sbin/nologin --groups pelrano pelranodesk") != 0 ||
            !installPamService(kPamServiceFolder, kPamServiceName) ||
            !installAccountHelperFiles(kAccountPaceFolder, "shadow", kAccountCheckersFile, detail))
            return 102;
        int failures = 0;
        const auto expect = [&](bool ok, const std::string& what) {
            if (!ok) {
                std::fprintf(stderr, "%s (reason: %s)\n", what.c_str(), reason().c_str());
                ++failures;
            }
        };
        expect(checkAs("pelrano", kPamUser, kPamPassword, setgidHelper, reasonFile) == 1 && reason().empty(),
               "the service's user checks another account");
        expect(checkAs("pelrano", "root", kPamPassword, setgidHelper, reasonFile) == 0 &&
                   reason() == "root and system accounts may not print",
               "root is never checked");
        expect(checkAs("pelrano", kPamUser, kPamPassword, plainHelper, reasonFile) == 0 &&
                   reason().find("lacks its right") != std::string::npos,
               "a helper without its right says so");
        expect(checkAs("pelranodesk", kPamUser, kPamPassword, setgidHelper, reasonFile) == 0 &&
                   reason().find("may check only its own account") != std::string::npos,
               "a desktop user in the group pelrano may not check another account");
        test::writeWholeFile(kAccountCheckersFile,
                             test::readWholeFile(kAccountCheckersFile) + "pelranodesk\n");
        expect(checkAs("pelranodesk", kPamUser, kPamPassword, setgidHelper, reasonFile) == 1,
               "a listed desktop user checks another account");
        // Guesses side by side: the burst reaches PAM, the rest is refused unasked.
        constexpr int kGuesses = 24;
        std::vector<pid_t> guesses;
        for (int i = 0; i < kGuesses; ++i) {
            const pid_t guess = ::fork();
            if (guess == 0)
                ::_exit(checkAs("pelranodesk", kPamUser, "guess-" + std::to_string(i), setgidHelper,
                                box.file("guess" + std::to_string(i))));
            guesses.push_back(guess);
        }
        int paced = 0;
        for (int i = 0; i < kGuesses; ++i) {
            int guessStatus = 0;
            ::waitpid(guesses[static_cast<std::size_t>(i)], &guessStatus, 0);
            expect(WIFEXITED(guessStatus) && WEXITSTATUS(guessStatus) == 0, "a guess was accepted");
            if (test::readWholeFile(box.file("guess" + std::to_string(i))).find("too many failed checks") !=
                std::string::npos)
                ++paced;
        }
        expect(paced == kGuesses - static_cast<int>(FailurePace::kBurst),
               "paced guesses: " + std::to_string(paced));
        expect(checkAs("pelranodesk", kPamUser, kPamPassword, setgidHelper, reasonFile) == 0 &&
                   reason().find("too many failed checks") != std::string::npos,
               "the right password waits for the pace too");
        return failures == 0 ? 0 : 1;
    });
    if (status == 100)
        GTEST_SKIP() << "this system cannot make a private mount namespace";
    EXPECT_EQ(status, 0) << "see the lines above";
}

} // namespace
} // namespace pelrano
