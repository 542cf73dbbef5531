// The running print server checking printer authorisation: the installed service checking
// system accounts through the account helper.
#include "e2e/server_e2e.h"

namespace pelrano::e2e {
namespace {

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

} // namespace
} // namespace pelrano::e2e
