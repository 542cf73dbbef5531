// The printer-authorisation dialogs on a private X display, worked by keyboard only (xdotool):
// the LDAP settings with test logins against a private slapd, and the user list with its plus
// button, an import and Escape. The dialogs run in the auth dialog peer over the sandbox's
// settings; a test whose tools are missing reports itself skipped.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/private_slapd.h"
#include "e2e/program_run.h"
#include "support/test_files.h"

namespace pelrano::e2e {
namespace {

// The peer's lines, read in order: each wait takes the first line after the ones taken before
// that begins with the prefix.
class PeerLines {
public:
    explicit PeerLines(Process& peer) : m_peer(peer) {}

    // The rest of the line after the prefix; a failure and "" when it did not come in time.
    std::string next(const std::string& prefix, std::chrono::milliseconds limit = kPatience)
    {
        std::string found;
        const bool came = waitFor(
            [&] {
                std::istringstream lines(m_peer.out());
                std::string line;
                for (std::size_t index = 0; std::getline(lines, line); ++index) {
                    if (index < m_taken || line.rfind(prefix, 0) != 0)
                        continue;
                    m_taken = index + 1;
                    found = line.substr(prefix.size());
                    return true;
                }
                return !m_peer.running() && false;
            },
            limit);
        EXPECT_TRUE(came) << "no \"" << prefix << "\" line after line " << m_taken << ":\n"
                          << m_peer.out() << m_peer.err();
        return found;
    }

    // Waits for this very line after the ones taken, passing over the others.
    bool until(const std::string& wanted, std::chrono::milliseconds limit = kPatience)
    {
        for (;;) {
            const std::size_t blank = wanted.find(' ');
            const std::string line = next(wanted.substr(0, blank + 1), limit);
            if (line.empty() || wanted.substr(blank + 1) == line)
                return !line.empty();
        }
    }

    // The id of the next window of this kind ("main", "prompt", "alert <text>").
    std::string window(const std::string& what, std::chrono::milliseconds limit = kPatience)
    {
        for (;;) {
            const std::string line = next("window ", limit);
            if (line.empty())
                return "";
            const std::size_t blank = line.find(' ');
            if (line.substr(blank + 1) == what)
                return line.substr(0, blank);
            ADD_FAILURE() << "window \"" << line.substr(blank + 1) << "\" came where \"" << what
                          << "\" was awaited";
            return line.substr(0, blank);
        }
    }

private:
    Process& m_peer;
    std::size_t m_taken = 0;
};

class AuthDialogsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_xvfb = startDisplay(m_box);
        ASSERT_TRUE(m_xvfb);
        m_box.env()["LSAN_OPTIONS"] = "suppressions=" PELRANO_E2E_DATA_DIR "/lsan_x11.supp";
    }
    void TearDown() override { stopDisplay(m_xvfb); }

    std::unique_ptr<Process> startPeer(const std::string& mode)
    {
        return std::make_unique<Process>(std::vector<std::string>{PELRANO_AUTH_DIALOG_PEER, mode},
                                         m_box.env(), m_box.root() + "/" + mode + std::to_string(++m_runs));
    }
    // Keys or text for a window; xdotool may report an X error for the focus while what it sends
    // still arrives, so only the peer's lines count.
    void keys(const std::string& window, const std::vector<std::string>& names)
    {
        std::vector<std::string> argv{"xdotool", "windowfocus", "--sync", window, "key", "--delay", "100"};
        argv.insert(argv.end(), names.begin(), names.end());
        Process tool(argv, m_box.env(), m_box.root() + "/xdotool");
        tool.wait();
    }
    void type(const std::string& window, const std::string& text)
    {
        Process tool({"xdotool", "windowfocus", "--sync", window, "type", "--delay", "60", text}, m_box.env(),
                     m_box.root() + "/xdotool");
        tool.wait();
    }
    std::string settingsFile() { return m_box.root() + "/config/pelrano/Preferences"; }

    Sandbox m_box;
    std::unique_ptr<Process> m_xvfb;
    int m_runs = 0;
};

TEST_F(AuthDialogsE2E, LdapSettingsTestLoginsAndStore)
{
    PrivateSlapd slapd;
    slapd.start();
    PELRANO_NEED_PEER(slapd.startError(), slapd.skipReason());
    const std::string server = "127.0.0.1:" + std::to_string(slapd.port());
    const std::string baseDN = "ou=people,dc=lab,dc=test";
    auto peer = startPeer("ldap");
    PeerLines lines(*peer);
    EXPECT_EQ(lines.next("fields "), "| |");
    const std::string main = lines.window("main");
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(lines.next("target "), "host");
    type(main, server);
    keys(main, {"Tab"});
    EXPECT_EQ(lines.next("target "), "type");
    keys(main, {"Up", "Up", "Tab"});
    EXPECT_EQ(lines.next("target "), "basedn");
    type(main, baseDN);

    // One test login: Ctrl+T presses Test, the prompt takes the two values; then the alert
    // comes (the dialog may come to the front before it), its text is the answer and Return
    // dismisses it.
    auto startTest = [&](const std::string& user, const std::string& password) {
        keys(main, {"ctrl+t"});
        const std::string prompt = lines.window("prompt");
        type(prompt, user);
        keys(prompt, {"Tab"});
        type(prompt, password);
        keys(prompt, {"Return"});
    };
    auto answer = [&] {
        std::string line = lines.next("window ");
        if (line.ends_with(" main"))
            line = lines.next("window ");
        const std::size_t blank = line.find(' ');
        keys(line.substr(0, blank), {"Return"});
        lines.window("main");
        return blank == std::string::npos ? line : line.substr(blank + 1);
    };
    auto testLogin = [&](const std::string& user, const std::string& password) {
        startTest(user, password);
        return answer();
    };
    EXPECT_EQ(testLogin("alice", "alicepw1"), "alert Login successful");
    EXPECT_EQ(testLogin("alice", "wrong"), "alert Invalid username or password");
    EXPECT_EQ(testLogin("alice,ou=x", "alicepw1"), "alert Invalid username or password");

    // A directory that takes the connection and never answers: the dialog answers keys while
    // the test waits out the 10 s time-out, so the focus moves before the alert comes (answer()
    // looks for the alert only after the focus line).
    slapd.pause();
    startTest("alice", "alicepw1");
    lines.window("main");
    keys(main, {"shift+Tab"});
    EXPECT_TRUE(lines.until("target type")) << "the dialog answers while the test runs";
    EXPECT_EQ(answer(), "alert Invalid username or password\\nTimed out");
    slapd.proceed();

    slapd.stop();
    EXPECT_EQ(testLogin("alice", "alicepw1"),
              "alert Invalid username or password\\nCan't contact LDAP server");

    keys(main, {"Return"});
    EXPECT_EQ(lines.next("ended"), "");
    EXPECT_EQ(peer->wait(), std::optional<int>(0)) << peer->err();

    auto again = startPeer("ldap");
    PeerLines reopened(*again);
    EXPECT_EQ(reopened.next("fields "), server + "|uid|" + baseDN);
    const std::string window = reopened.window("main");
    keys(window, {"Escape"});
    EXPECT_EQ(reopened.next("ended"), "");
    again->wait();
}

TEST_F(AuthDialogsE2E, UserListByKeyboardAndImportThenEscape)
{
    auto peer = startPeer("users");
    PeerLines lines(*peer);
    const std::string main = lines.window("main");
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(lines.next("rows "), "");
    EXPECT_EQ(lines.next("target "), "table");
    keys(main, {"Tab"});
    EXPECT_EQ(lines.next("target "), "plus");
    keys(main, {"space"});
    EXPECT_EQ(lines.next("target "), "name");
    type(main, "carol");
    keys(main, {"Tab"});
    EXPECT_EQ(lines.next("rows "), "carol") << "the name goes into the list as the field is left";
    EXPECT_EQ(lines.next("target "), "password");
    type(main, "c1pass");
    keys(main, {"Return"});
    EXPECT_EQ(lines.next("ended"), "");
    EXPECT_EQ(peer->wait(), std::optional<int>(0)) << peer->err();

    const std::string saved = test::readWholeFile(settingsFile());
    ASSERT_FALSE(saved.empty());
    const std::string csv = m_box.root() + "/users.csv";
    test::writeWholeFile(csv, "\xEF\xBB\xBFzoë,z1\ndan,d1\n");
    m_box.env()["PELRANO_IMPORT_FILE"] = csv;
    auto again = startPeer("users");
    PeerLines reopened(*again);
    const std::string window = reopened.window("main");
    EXPECT_EQ(reopened.next("rows "), "carol") << "the row was stored";
    keys(window, {"ctrl+i"});
    const std::string confirm = reopened.next("window ");
    keys(confirm.substr(0, confirm.find(' ')), {"Return"});
    reopened.window("main");
    EXPECT_EQ(reopened.next("rows "), "dan,zoë");
    keys(window, {"Escape"});
    EXPECT_EQ(reopened.next("ended"), "");
    again->wait();
    EXPECT_EQ(test::readWholeFile(settingsFile()), saved) << "Escape leaves the settings file byte for byte";
}

} // namespace
} // namespace pelrano::e2e
