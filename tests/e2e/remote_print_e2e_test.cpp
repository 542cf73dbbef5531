// The print-remotely page of the running desktop program on a private X display, with the mail
// relay on over a private Dovecot as its relay mailbox: the status field counts down to the next
// check, and "Check now", clicked by xdotool, makes the relay log in to the mailbox (Dovecot's
// log) and its lines reach the field. Every answer is read from the program's own view dump.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/private_dovecot.h"
#include "e2e/program_run.h"
#include "e2e/program_settings.h"
#include "e2e/window_e2e_test.h"
#include "mail/accounts/email_account_reader.h"
#include "settings/email_account_info.h"
#include "settings/preferences.h"
#include "support/test_files.h"
#include "support/text_pattern.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;
using e2e::DumpedPane;
using e2e::findPane;
using e2e::PrivateDovecot;
using e2e::Process;
using e2e::Sandbox;
using test::readWholeFile;

class RelayMailbox : public testing::Environment {
public:
    void SetUp() override
    {
        server = std::make_unique<PrivateDovecot>();
        server->start();
    }
    void TearDown() override { server.reset(); }
    static inline std::unique_ptr<PrivateDovecot> server;
};
testing::Environment* const relayMailbox = testing::AddGlobalTestEnvironment(new RelayMailbox);

class RemotePrintE2E : public e2e::WindowE2ETest {
protected:
    void SetUp() override
    {
        PELRANO_NEED_PEER(RelayMailbox::server->startError(), RelayMailbox::server->skipReason());
        if (std::system("command -v Xvfb >/dev/null") != 0 ||
            std::system("command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_TRUE(openDisplay());
    }

    // The relay status field's text while it shows; empty otherwise.
    static std::string statusFieldText(const std::string& shown)
    {
        static const test::TextPattern field(
            R"re(RoundedPanel [^\n]*\n +C3DButton [^\n]*text="Check now"[^\n]*\n +)re"
            R"re(CEditText [^\n]* flags=V[^\n]* text="([^"]*)")re");
        return field.search(shown)[1];
    }
};

TEST_F(RemotePrintE2E, CheckNowLogsTheRelayInAndItsLinesReachTheField)
{
    const int port = RelayMailbox::server->imapPort();
    const auto serverPort = static_cast<std::uint16_t>(e2e::freePort());
    e2e::writeProgramSettings(
        m_box, false, m_box.root() + "/state/", [port, serverPort](Preferences& settings) {
            settings.serverPort = serverPort;
            settings.setFlag(PreferencesFlag::proxyEmail, 1);
            settings.setFlag(PreferencesFlag::askedUserForCompatMode, 1);
            EmailAccountInfo& account = settings.relayMailAccount;
            account.setName(UString("Relay"));
            account.setProtocol(EmailAccountInfo::kProtocolIMAP);
            account.setServer("localhost");
            account.setPort(static_cast<std::uint16_t>(port));
            account.setUserName("labuser");
            account.setPassword(UString("labpass1"));
            // Plain IMAP on loopback: the private server's certificate is no concern of this case.
            account.setOptions(account.getOptions() | EmailAccountReader::kOptionNoStartTLS);
        });
    // Enough plain mails that a check reads headers for a while: the relay's lines stay in the
    // field long enough for a dump of the window to see them, however loaded the machine.
    std::vector<std::pair<std::string, std::string>> mails;
    for (int i = 0; i < 3000; ++i)
        mails.emplace_back("plain-" + std::to_string(i) + ".eml",
                           "From: a@example.org\r\nSubject: plain " + std::to_string(i) + "\r\n\r\ntext\r\n");
    RelayMailbox::server->deliverAll("labuser", mails);
    auto program = e2e::startProgram(m_box, {}, "desktop");
    ASSERT_TRUE(e2e::waitFor([&] {
        return e2e::logHasLine(m_box.desktopLog(), "Run") || !program->running();
    })) << readWholeFile(m_box.desktopLog())
        << program->err();
    ASSERT_TRUE(program->running()) << program->err();

    std::string shown;
    const test::TextPattern countdown(R"(^Checking in [1-9][0-9]* minute\(s\)$)");
    ASSERT_TRUE(e2e::waitFor([&] { return countdown.matches(statusFieldText(shown = dump(*program))); }))
        << shown << readWholeFile(m_box.desktopLog());

    // The print-remotely page by its tab (a first click only brings the window forward), then
    // "Check now".
    ASSERT_FALSE(e2e::focusWindow(m_box, "^Pelrano$").empty());
    xdotool({"mousemove", "--sync", "300", "300", "click", "1"});
    const DumpedPane tab = findPane(shown, "C3DTab", "Print Remotely");
    ASSERT_TRUE(tab.found) << shown;
    DumpedPane checkNow;
    ASSERT_TRUE(e2e::actUntil(
        [&] { click(tab); },
        [&] { return (checkNow = findPane(shown = dump(*program), "C3DButton", "Check now")).found; }))
        << shown;
    const std::size_t loginsBefore = RelayMailbox::server->logins("user=<labuser>").size();
    click(checkNow);
    EXPECT_GT(RelayMailbox::server->awaitLogins(loginsBefore + 1, "user=<labuser>").size(), loginsBefore)
        << RelayMailbox::server->log() << readWholeFile(m_box.desktopLog());
    // The relay's own lines take the countdown's place while it works.
    std::set<std::string> lines;
    EXPECT_TRUE(e2e::waitFor([&] {
        lines.insert(statusFieldText(dump(*program)));
        for (const std::string& line : lines) {
            if (!line.empty() && !countdown.matches(line))
                return true;
        }
        return false;
    })) << testing::PrintToString(lines);

    e2e::stopCleanly(*program);
}

} // namespace
} // namespace pelrano
