// The running print server checking printer authorisation: the installed service checking
// system accounts through the account helper; and the devices of the server's own IPv6 LAN (a
// /64 on the loopback of the case's own network) while one of them guesses at passwords, from one
// address or from many at once: a new device of that LAN with the right password gets in.
#include "e2e/private_slapd.h"
#include "e2e/server_e2e.h"
#include "settings/accounts/account_pace.h"

namespace pelrano::e2e {
namespace {

// The server's own LAN: the case's network gives its loopback the address kLanServer of this
// /64 (so the server's interfaces list the network as on-link), and every address of the /64 is
// local there, so that the devices of the LAN are any of its addresses.
constexpr const char* kLanServer = "fd00:1901::1";

// Runs `body` on a thread of its own inside that network. The reason it could not be made, or
// empty when `body` ran.
std::string inServerLan(const std::function<void()>& body)
{
    std::string failure;
    const bool made = runInPrivateNetwork([&] {
        if (e2e::runShell(std::string("ip -6 addr add ") + kLanServer +
                          "/64 dev lo nodad && ip -6 route add local fd00:1901::/64 dev lo") != 0) {
            failure = "cannot give the loopback an IPv6 /64 (ip)";
            return;
        }
        body();
    });
    if (!made)
        return std::string("no network namespace: ") + std::strerror(errno);
    return failure;
}

// Wrong passwords in a row that reach an account before its pace keeps the rest of its bucket
// for the sources that have not failed there.
constexpr int kFailuresReachingAnAccount = static_cast<int>(AccountPace::kBurst - AccountPace::kReserve);

// --- System accounts through the account helper ---------------------------------------------------

// The installed service as its own user in a private mount namespace with a private /etc (see
// service_account_box.sh), a printer that needs authorisation and the local-account check.
class ServiceAccountE2E : public ServerPrintE2E {
protected:
    void SetUp() override
    {
        ServerPrintE2E::SetUp();
        if (IsSkipped())
            return;
        if (::geteuid() != 0)
            GTEST_SKIP() << "installing the service and making accounts needs root";
        for (const char* tool :
             {"unshare", "setpriv", "nsenter", "pamtester", "useradd", "systemd-sysusers"}) {
            if (cupslab::run(std::string("command -v ") + tool).empty())
                GTEST_SKIP() << tool << " is not installed";
        }
        Process probe({"unshare", "--mount", "--propagation", "private", "true"}, m_box.env(),
                      m_box.root() + "/probe");
        if (probe.wait() != std::optional<int>(0))
            GTEST_SKIP() << "this system cannot make a private mount namespace: " << probe.err();
        struct statvfs volume {};
        if (::statvfs(m_box.root().c_str(), &volume) == 0 && (volume.f_flag & ST_NOSUID) != 0)
            GTEST_SKIP() << "the test folder's file system ignores setgid programs";
        cupslab::run("lpadmin -p Guarded -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
        m_printerMade = true;
    }
    void TearDown() override
    {
        if (m_printerMade)
            cupslab::run("lpadmin -x Guarded");
    }

    // A field of the line of `name` in a file of the private /etc ("passwd", "group").
    std::string accountField(const char* file, const std::string& name, int field) const
    {
        std::stringstream lines(readWholeFile(m_box.root() + "/etc/" + file));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(name + ":", 0) != 0)
                continue;
            std::stringstream fields(line);
            std::string value;
            for (int i = 0; i <= field; ++i)
                std::getline(fields, value, ':');
            return value;
        }
        return "-";
    }
    // The numbers after a key of /proc/<pid>/status ("Uid:", "Groups:").
    static std::vector<std::string> statusNumbers(pid_t pid, const std::string& key)
    {
        std::stringstream lines(readWholeFile("/proc/" + std::to_string(pid) + "/status"));
        std::vector<std::string> numbers;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(key, 0) != 0)
                continue;
            std::stringstream values(line.substr(key.size()));
            for (std::string value; values >> value;)
                numbers.push_back(value);
        }
        return numbers;
    }
    // The answer type of a print request for the guarded printer with these credentials.
    std::string printAs(std::uint16_t port, const std::string& user, const std::string& password)
    {
        std::vector<std::string> argv = sendCommand(port, m_photo, "JPEG", "guarded.jpg");
        argv[7] = "Guarded";
        for (const std::string& extra : {std::string("--user"), user, std::string("--password"), password})
            argv.push_back(extra);
        std::string command;
        for (const std::string& argument : argv)
            command += "'" + argument + "' ";
        const std::string answer = cupslab::run(command);
        const std::size_t at = answer.find("\"type\": \"");
        return at == std::string::npos ? answer : answer.substr(at + 9, answer.find('"', at + 9) - at - 9);
    }
    // pamtester's verdict in the service's namespace: 1 accepted, 0 refused.
    static int pamtesterAgrees(pid_t service, const std::string& user, const std::string& password)
    {
        const std::string command = "nsenter --mount=/proc/" + std::to_string(service) +
                                    "/ns/mnt -- sh -c \"printf '%s\\n' '" + password +
                                    "' | pamtester pelrano " + user +
                                    " authenticate acct_mgmt\" >/dev/null 2>&1 && echo yes";
        return cupslab::run(command) == "yes\n" ? 1 : 0;
    }

    bool m_printerMade = false;
    std::string m_photo;
};

TEST_F(ServiceAccountE2E, ServiceUserChecksLocalAccountsOnlyThroughTheHelper)
{
    const std::string user = "pelranoacct" + std::to_string(::getpid());
    const std::string password = "Acct-pass-7";
    m_photo = writePhoto();
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    writeSettings(true, port, [](Preferences& settings) {
        settings.authorisationType = Preferences::kAuthoriseComputerAccount;
        settings.getPrinterSettings("Guarded")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
    });
    m_box.env()["FAKE_SYSTEMCTL_LOG"] = m_box.root() + "/calls";
    Process service({"unshare", "--mount", "--propagation", "private", "sh",
                     std::string(PELRANO_E2E_DATA_DIR) + "/service_account_box.sh", m_box.root(),
                     PELRANO_PROGRAM, PELRANO_ACCOUNT_HELPER, PELRANO_FAKE_SYSTEMCTL, user, password},
                    m_box.env(), m_box.root() + "/service");
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port) || !service.running(); }, 300s))
        << service.out() << service.err() << readWholeFile(serviceLog());
    ASSERT_TRUE(service.running()) << service.out() << service.err() << readWholeFile(serviceLog());

    // The installation took the service's user out of the password group and gave the helper the
    // group's right instead; the service's process has neither root nor the group.
    const std::string shadowGid = accountField("group", "shadow", 2);
    const std::string members = "," + accountField("group", "shadow", 3) + ",";
    EXPECT_EQ(members.find(",pelrano,"), std::string::npos) << members;
    struct stat helper {};
    ASSERT_EQ(::stat((m_box.root() + "/bin/pelrano-auth").c_str(), &helper), 0);
    EXPECT_EQ(std::to_string(helper.st_gid), shadowGid);
    EXPECT_EQ(helper.st_mode & 07777, 02755u);
    const std::vector<std::string> uids = statusNumbers(service.pid(), "Uid:");
    ASSERT_FALSE(uids.empty());
    EXPECT_EQ(uids[0], accountField("passwd", "pelrano", 2));
    EXPECT_NE(uids[1], "0");
    std::vector<std::string> groups = statusNumbers(service.pid(), "Groups:");
    const std::vector<std::string> gids = statusNumbers(service.pid(), "Gid:");
    groups.insert(groups.end(), gids.begin(), gids.end());
    EXPECT_EQ(std::count(groups.begin(), groups.end(), shadowGid), 0) << ::testing::PrintToString(groups);
    struct stat shadowFile {};
    ASSERT_EQ(::stat((m_box.root() + "/etc/shadow").c_str(), &shadowFile), 0);
    EXPECT_EQ(shadowFile.st_mode & 0004, 0u) << "/etc/shadow is for root and its group only";

    // The service checks the local account through the helper; pamtester agrees.
    EXPECT_EQ(printAs(port, user, password), "success") << readWholeFile(serviceLog());
    EXPECT_EQ(pamtesterAgrees(service.pid(), user, password), 1);
    EXPECT_NE(printAs(port, user, "wrong-pass"), "success");
    EXPECT_EQ(pamtesterAgrees(service.pid(), user, "wrong-pass"), 0);
    EXPECT_EQ(countLines("Printer authorisation, type=3, result=OK"), 1u) << readWholeFile(serviceLog());
    EXPECT_EQ(countLines("Printer authorisation, type=3, result=Failed"), 1u) << readWholeFile(serviceLog());
    stopCleanly(service);
}

// One device of the server's LAN floods the system-account check: 32 of its addresses, 16
// conversations each, print again and again with wrong passwords for random names through a slow
// account service (each check of the helper takes a second longer), each conversation pausing a
// little after "Server busy" as a retrying app would. A new device of the same /64, with the right
// password of an account nobody guessed at, is in within a few seconds of its check: the line of
// checks is shared by address within the network, and the flood's failures are its own.
TEST_F(ServiceAccountE2E, ANewLanDeviceGetsInThroughAGuessingFloodOfItsNetwork)
{
    const std::string user = "pelranolan" + std::to_string(::getpid());
    const std::string password = "Lan-pass-5";
    m_photo = writePhoto();
    const auto port = static_cast<std::uint16_t>(cupslab::freePort());
    const std::string why = inServerLan([&] {
        writeSettings(true, port, [](Preferences& settings) {
            settings.authorisationType = Preferences::kAuthoriseComputerAccount;
            settings.getPrinterSettings("Guarded")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
        });
        // Room for the whole flood, each address within its own bound.
        test::writeWholeFile(stateFolder() + "server-limits.txt",
                             "connections 600\nconnections-per-network 600\nconnections-per-peer 16\n");
        m_box.env()["FAKE_SYSTEMCTL_LOG"] = m_box.root() + "/calls";
        Process service({"unshare", "--mount", "--propagation", "private", "sh",
                         std::string(PELRANO_E2E_DATA_DIR) + "/service_account_box.sh", m_box.root(),
                         PELRANO_PROGRAM, PELRANO_ACCOUNT_HELPER, PELRANO_FAKE_SYSTEMCTL, user, password,
                         "1"},
                        m_box.env(), m_box.root() + "/service");
        ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(port) || !service.running(); }, 300s))
            << service.out() << service.err() << readWholeFile(serviceLog());
        ASSERT_TRUE(service.running()) << service.out() << service.err() << readWholeFile(serviceLog());

        std::string sources;
        for (int address = 1; address <= 32; ++address)
            sources += "fd00:1901::f:" + std::to_string(address) + ",";
        sources += "fd00:1901::b";
        const std::string out = load(port, std::string("guess-flood --host ") + kLanServer + " --sources " +
                                               sources + " --per-address 16 --printer Guarded --file '" +
                                               m_photo + "' --user " + user + " --password " + password);
        EXPECT_EQ(jsonNumber(out, "greeted"), 512) << out;
        // The flood's checks ran (answered as wrong) and went past the server's bound.
        EXPECT_GE(jsonNumber(out, "refused"), 1)
            << out << cupslab::run("grep -ac 'result=Failed' '" + serviceLog() + "'");
        EXPECT_GE(jsonNumber(out, "busy"), 1) << out;
        EXPECT_NE(out.find("\"other\": []"), std::string::npos) << out;
        const bool admitted = out.find("\"b_answer\": \"success\"") != std::string::npos;
        EXPECT_TRUE(admitted) << out
                              << cupslab::run("grep -a 'authorisation' '" + serviceLog() + "' | tail -40");
        const double seconds = jsonNumber(out, "b_seconds");
        EXPECT_GE(seconds, 0) << out;
        EXPECT_LT(seconds, 20) << out;
        if (admitted) {
            EXPECT_EQ(printedPages(1), std::vector<int>{1}) << "the new device's photo prints";
        }
        EXPECT_EQ(countLines("Printer authorisation, type=3, result=OK"), 1u)
            << cupslab::run("grep -a 'result=OK' '" + serviceLog() + "'");
        stopCleanly(service);
    });
    if (!why.empty())
        GTEST_SKIP() << why;
}

// --- A LAN device guessing ----------------------------------------------------------------------

// One device of the server's LAN guesses an account's password every few seconds, for as long as
// the case runs, until the account's pace answers it "Server busy"; meanwhile a new device of the
// same /64 prints with the right password and is in within 10 s. Failures are the guessing
// address's own: its neighbours on the LAN are not held back by them. The custom user list and
// the LDAP directory alike.
TEST_F(ServicePortE2E, ALanDeviceGuessingAnAccountLeavesItToItsNeighbours)
{
    const std::string photo = writePhoto();
    const struct {
        const char* name;
        std::int16_t type;
        const char* user;
        const char* password;
    } kinds[] = {
        {"user list", Preferences::kAuthoriseUserList, "anna", "Anna-pass-3"},
        {"LDAP", Preferences::kAuthoriseLDAP, "alice", "alicepw1"},
    };
    std::string skipped;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string why = inServerLan([&] {
            // The directory in the case's network, where the service reaches it.
            PrivateSlapd slapd;
            if (kind.type == Preferences::kAuthoriseLDAP) {
                slapd.start();
                if (!slapd.skipReason().empty()) {
                    skipped += std::string(kind.name) + ": " + slapd.skipReason() + " ";
                    return;
                }
                ASSERT_EQ(slapd.startError(), "");
            }
            fs::remove_all(serviceQueue());
            writeSettings(true, m_port, [&](Preferences& settings) {
                settings.getPrinterSettings("labpdf")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
                settings.authorisationType = kind.type;
                settings.userList.append(new UserAccess(kind.user, kind.password));
                settings.ldapServer.setAddress(UString("127.0.0.1"));
                settings.ldapServer.setPort(static_cast<std::uint16_t>(slapd.port()));
                settings.ldapServer.setRealm(
                    UString((std::string("uid=<USER>,ou=people,") + PrivateSlapd::kSuffix).c_str()));
                settings.ldapServer.setKind(27);
            });
            auto service = startService();
            const std::string out =
                load(m_port, std::string("guessing --host ") + kLanServer +
                                 " --sources fd00:1901::a,fd00:1901::b --printer labpdf --file '" + photo +
                                 "' --user " + kind.user + " --password " + kind.password + " --interval 2");
            // Its failures reached the account (and more as the bucket refills: the directory
            // answers a wrong password slowly).
            EXPECT_GE(jsonNumber(out, "a_refused"), kFailuresReachingAnAccount)
                << out << cupslab::run("grep -a 'authorisation' '" + serviceLog() + "'");
            EXPECT_GE(jsonNumber(out, "a_busy"), 2) << "guessing went on: " << out;
            EXPECT_NE(out.find("\"a_other\": []"), std::string::npos) << out;
            EXPECT_NE(out.find("\"b_answer\": \"success\""), std::string::npos)
                << out << readWholeFile(serviceLog());
            const double seconds = jsonNumber(out, "b_seconds");
            EXPECT_GE(seconds, 0) << out;
            EXPECT_LT(seconds, 10) << out;
            EXPECT_EQ(printedPages(1), std::vector<int>{1}) << "the new device's photo prints";
            EXPECT_EQ(countLines("Printer authorisation, type=" + std::to_string(kind.type) + ", result=OK"),
                      1u)
                << readWholeFile(serviceLog());
            stopCleanly(*service);
        });
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

} // namespace
} // namespace pelrano::e2e
