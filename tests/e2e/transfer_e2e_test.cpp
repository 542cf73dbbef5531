// Sending clips to receivers that a private pair of avahi-daemons announces: a service of the
// program in side A of the pair, announced as a clip receiver by avahi-publish, receives what is
// sent from side B, where the transfer page runs: its panes in this test program (run again
// inside side B by nsenter, so the DNS-SD library and nss-mdns reach that side's daemon), and
// the desktop program on a private X display, worked by the keyboard alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QImage>

#include "app/clip_send/clip_panel.h"
#include "app/clip_send/clip_preview_pane.h"
#include "app/clip_send/recipient_table.h"
#include "app/clip_send/transfer_page.h"
#include "app/clip_sharing.h"
#include "app/support/shell_director.h"
#include "core/text/code_page.h"
#include "e2e/private_avahi.h"
#include "e2e/program_run.h"
#include "e2e/program_settings.h"
#include "framework/controls/c_3d_button.h"
#include "framework/dialogs/c_dialog_text.h"
#include "net/sockets/dnssd_binding.h"
#include "platform/support/loop_helpers.h"
#include "server/client/recipient_server.h"
#include "server/clips/clip_clipboard.h"
#include "server/clips/clip_manager.h"
#include "settings/preferences.h"
#include "support/test_files.h"
#include "support/text_pattern.h"

extern char** environ;

namespace pelrano {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::PrivateAvahi;
using e2e::Process;
using e2e::Sandbox;
using e2e::waitFor;
using test::readWholeFile;
using test::writeWholeFile;

constexpr const char* kSenderName = "Tester.4821";
constexpr const char* kClipboardText = "hello over mdns";
constexpr int kDrops = 100;

// The helper's hand-over files, in the folder PELRANO_TRANSFER_CONTROL names.
std::string controlFolder()
{
    const char* folder = std::getenv("PELRANO_TRANSFER_CONTROL");
    return folder != nullptr ? folder : "";
}

// Every regular file below the folder with its content, by path relative to it. A clip item
// still being written is a hidden part file (".pelrano-*.part") until it is whole, renamed then:
// only whole items count.
std::map<std::string, std::string> filesWithContent(const std::string& folder)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && !(name.starts_with(".pelrano-") && name.ends_with(".part")))
            files[fs::relative(entry.path(), folder).string()] = readWholeFile(entry.path().string());
    }
    return files;
}

// The name of the n-th dropped file: names a receiver must not take as paths or commands.
std::string droppedName(int n)
{
    static const std::vector<std::string> kinds = {"..x",
                                                   "...",
                                                   ".hidden",
                                                   "-dash",
                                                   " lead",
                                                   "trail ",
                                                   "a:b",
                                                   "a*b?c",
                                                   "<tag>",
                                                   "|pipe",
                                                   "\"quoted\"",
                                                   "back\\slash",
                                                   "..\\..\\up",
                                                   "名前",
                                                   "emoji\xF0\x9F\x98\x80",
                                                   "%2e%2e%2fx",
                                                   "CON",
                                                   "nul.txt",
                                                   "$(touch x)",
                                                   "`id`",
                                                   "semi;colon",
                                                   "tab\tname",
                                                   "new\nline",
                                                   "\x01"
                                                   "control",
                                                   std::string(200, 'L')};
    return kinds[static_cast<std::size_t>(n) % kinds.size()] + "-" + std::to_string(n);
}

std::string dropContent(int n)
{
    return "drop " + std::to_string(n);
}

// Receivers announced with names and TXT records from outside; each on a port of its own.
struct HostileReceiver {
    std::string name;
    std::vector<std::string> txt;
};
const std::vector<HostileReceiver>& hostileReceivers()
{
    static const std::vector<HostileReceiver> receivers = {
        {"../../etc/passwd", {"model=../../x"}},
        {"<b>bold</b> & 'quotes' \"x\"", {"model=a=b"}},
        {"%s%n%x%d", {"model"}},
        {"名前のある電話", {"=novalue", "model="}},
        {std::string(63, 'x'), {"model=" + std::string(200, 'A')}},
        {"back\\slash\\032.dot", {"model=one", "model=two"}},
        {"dots...in.the.name.", std::vector<std::string>(20, std::string(100, 'T'))},
    };
    return receivers;
}

// The in-process half, inside side B: the transfer page's panes over this process's clipboard,
// a clip folder of its own and the real DNS-SD binding.
class TransferPanesE2E : public test::MainWindowTest {
protected:
    void SetUp() override
    {
        if (controlFolder().empty())
            GTEST_SKIP() << "a helper of TransferE2E, run by it inside side B";
        test::MainWindowTest::SetUp();
        PreferencesContext context;
        context.folders.startupDataFolder = UString((m_folder.path() + "/data/").c_str());
        fs::create_directories(m_folder.path() + "/data");
        m_settings = std::make_unique<Preferences>(std::move(context));
        m_settings->serverName = "Tester";
        m_settings->clipIdentityCode = "4821";
        m_sharing = std::make_unique<ClipSharing>(
            *m_settings, false, [] {},
            [this] {
                if (m_page)
                    m_page->refreshClipPreview();
            });
        m_director = &build();
        TransferPage::Services services;
        services.loop = &app->GetEventLoop();
        services.clips = m_sharing->manager.get();
        services.clipboard = m_sharing->clipboard.get();
        Preferences& settings = *m_settings;
        services.openTempFile = [&settings](DataFileSource& source) { settings.openTempFile(source, "tmp"); };
        services.senderName = [&settings] { return clipSenderName(settings); };
        services.alert = [this](const UString& text) { m_alerts.push_back(utf8Of(text)); };
        services.queuedAlert = [this](const UString& text) { m_alerts.push_back(utf8Of(text)); };
        services.executeCommand = [this](std::int32_t command) { m_director->ExecuteCommand(command); };
        services.pageVisible = [this] { return m_director->templ.pages().transferPage->IsVisible(); };
        services.dnssdAvailable = loadDnssd();
        services.lastManualAddress = &settings.manualClipAddress;
        m_page = std::make_unique<TransferPage>(std::move(services));
        m_page->build(*m_director->templ.pages().transferPage, m_director->GetWindow(), m_director);
        m_page->searchForRecipients();
        m_director->ExecuteCommand(kShowTransferPage);
    }
    void TearDown() override
    {
        if (controlFolder().empty())
            return;
        m_page.reset();
        m_sharing.reset();
        test::MainWindowTest::TearDown();
    }

    EventLoop& loop() { return app->GetEventLoop(); }
    RecipientTable& table() { return *m_page->recipientTable; }
    // Runs the loop until `done`, at most `limit`.
    bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = e2e::kPatience)
    {
        return test::stepUntil(loop(), done, limit);
    }
    // Tells the test a step is done, then serves the loop until it answers with `answer`; the
    // answer's content.
    std::string handOver(const std::string& step, const std::string& answer)
    {
        writeWholeFile(controlFolder() + "/" + step, "");
        const std::string path = controlFolder() + "/" + answer;
        EXPECT_TRUE(serveUntil([&] { return fs::exists(path); })) << "no " << answer;
        return readWholeFile(path);
    }
    // Starts a send with command 5000 and serves the loop until it ended.
    void sendAndWait()
    {
        m_page->execute(TransferPage::kSendCommand);
        ASSERT_TRUE(m_page->sendingClip);
        ASSERT_TRUE(serveUntil([this] { return !m_page->sendingClip; }));
    }

    test::TempFolder m_folder;
    std::unique_ptr<Preferences> m_settings;
    std::unique_ptr<ClipSharing> m_sharing;
    test::ShellDirector* m_director = nullptr;
    std::unique_ptr<TransferPage> m_page;
    std::vector<std::string> m_alerts;
};

TEST_F(TransferPanesE2E, DISABLED_HelperSendsToTheAnnouncedReceiver)
{
    const int port = std::stoi(readWholeFile(controlFolder() + "/port"));
    ASSERT_TRUE(table().discovery().isBrowsing()) << "the browse did not start";

    // The receiver is listed by its name with its dotted address, and selected.
    ASSERT_TRUE(serveUntil([this] { return table().recipients().size() == 1; })) << table().DumpText();
    const RecipientServer& phone = *table().recipients()[0];
    EXPECT_EQ(utf8Of(phone.name), "Phone 1");
    EXPECT_EQ(utf8Of(phone.address), PrivateAvahi::kAddresses[PrivateAvahi::kSideA]);
    EXPECT_EQ(phone.port, port);
    EXPECT_EQ(utf8Of(phone.model), "abc");
    EXPECT_TRUE(table().IsCellSelected(0, 0));
    EXPECT_TRUE(table().sendButton->WantsClicks());

    // The clipboard.
    m_sharing->clipboard->setContent(UString(kClipboardText), QImage());
    sendAndWait();

    // Files given as by the second instance: shown selected, sent themselves.
    const std::string given = m_folder.path() + "/given";
    fs::create_directories(given);
    writeWholeFile(given + "/a.txt", "given a");
    writeWholeFile(given + "/b.bin", "given b");
    m_page->addSendToFile(given + "/a.txt");
    m_page->addSendToFile(given + "/b.bin");
    ASSERT_EQ(m_page->clipPreview->previews().size(), 2u);
    EXPECT_EQ(m_page->clipPreview->selectedPaths(),
              (std::vector<std::string>{given + "/a.txt", given + "/b.bin"}));
    sendAndWait();
    EXPECT_TRUE(m_page->sendToFiles().empty()) << "a send that succeeded forgets them";

    // Files dropped on the row.
    const std::string drops = m_folder.path() + "/drops";
    fs::create_directories(drops);
    std::vector<std::string> paths;
    for (int n = 0; n < kDrops; ++n) {
        paths.push_back(drops + "/" + droppedName(n));
        writeWholeFile(paths.back(), dropContent(n));
    }
    Point row{20, 25};
    table().FrameToWindowPoint(row);
    m_page->dropFilesOnRecipient(paths, row.h, row.v);
    ASSERT_TRUE(m_page->sendingClip);
    ASSERT_TRUE(serveUntil([this] { return !m_page->sendingClip; }));
    EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();

    // Unpublished, the receiver leaves the list.
    handOver("sent", "unpublished");
    EXPECT_TRUE(serveUntil([this] { return table().recipients().empty(); })) << table().DumpText();

    // Hostile names and TXT records list, each by its port.
    std::istringstream lines(handOver("gone", "hostile"));
    std::map<int, std::string> expected;
    for (std::string line; std::getline(lines, line);)
        expected[std::stoi(line.substr(0, line.find('\t')))] = line.substr(line.find('\t') + 1);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(serveUntil([&] { return table().recipients().size() == expected.size(); }))
        << table().DumpText();
    for (const auto& recipient : table().recipients()) {
        SCOPED_TRACE(recipient->port);
        ASSERT_EQ(expected.count(recipient->port), 1u);
        EXPECT_EQ(utf8Of(recipient->address), PrivateAvahi::kAddresses[PrivateAvahi::kSideA]);
        EXPECT_EQ(utf8Of(recipient->name), expected[recipient->port]);
    }
    writeWholeFile(controlFolder() + "/listed", "");
}

// The receiving side: a service of the program in side A, trusting the sender of side B.
class TransferE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_avahi.start();
        if (!m_avahi.skipReason().empty())
            GTEST_SKIP() << m_avahi.skipReason();
        ASSERT_TRUE(m_avahi.running());
        m_receiverBox.env()["STATE_DIRECTORY"] = stateFolder();
        fs::create_directories(canaryFolder());
        writeWholeFile(canaryFolder() + "/canary", "canary");
        startReceiver();
    }
    void TearDown() override
    {
        m_publishers.clear();
        if (m_receiver && m_receiver->running()) {
            e2e::stopCleanly(*m_receiver);
        }
    }

    std::string stateFolder() const { return m_receiverBox.root() + "/state/"; }
    std::string clipFolder() const { return stateFolder() + "Clipboard"; }
    // Beside the clip folder: nothing a clip sends may reach it.
    std::string canaryFolder() const { return stateFolder() + "Canary"; }

    void startReceiver()
    {
        m_port = e2e::freePort();
        e2e::writeProgramSettings(m_receiverBox, true, stateFolder(), [&](Preferences& settings) {
            settings.serverPort = m_port;
            settings.serverName = "PelranoLab";
            settings.setFlag(PreferencesFlag::allowClipReceive, 1);
            UString trusted = kSenderName;
            trusted += "\t";
            trusted += PrivateAvahi::kAddresses[PrivateAvahi::kSideB];
            settings.hiddenWarnings.addIfAbsent(trusted);
        });
        m_receiver =
            m_avahi.spawn(PrivateAvahi::kSideA, {PELRANO_PROGRAM, "-s"}, m_receiverBox.env(), "receiver");
        const std::string probe = "bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(m_port) + "'";
        ASSERT_TRUE(
            waitFor([&] { return m_avahi.run(PrivateAvahi::kSideA, probe) == 0 || !m_receiver->running(); }));
        ASSERT_TRUE(m_receiver->running()) << m_receiver->err();
    }
    // Announces a clip receiver in side A until the returned process is stopped; fails the test
    // when avahi-daemon did not take it.
    Process& publish(const std::string& name, int port, const std::vector<std::string>& txt)
    {
        std::vector<std::string> command{"avahi-publish", "-s", name, "_dorvathune._tcp",
                                         std::to_string(port)};
        command.insert(command.end(), txt.begin(), txt.end());
        m_publishers.push_back(m_avahi.spawn(PrivateAvahi::kSideA, command, {},
                                             "publish-" + std::to_string(m_publishers.size())));
        Process& publisher = *m_publishers.back();
        EXPECT_TRUE(waitFor([&] {
            return (publisher.out() + publisher.err()).find("Established") != std::string::npos ||
                   !publisher.running();
        })) << name;
        EXPECT_TRUE(publisher.running()) << name << ": " << publisher.err();
        return publisher;
    }
    // The environment of a program run in side B: this one's, with a home of its own.
    std::map<std::string, std::string> sideBEnvironment(Sandbox& box) const
    {
        std::map<std::string, std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::size_t equals = text.find('=');
            if (equals != std::string::npos)
                env[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [name, value] : box.env())
            env[name] = value;
        return env;
    }

    PrivateAvahi m_avahi;
    Sandbox m_receiverBox;
    int m_port = 0;
    std::unique_ptr<Process> m_receiver;
    std::vector<std::unique_ptr<Process>> m_publishers;
};

TEST_F(TransferE2E, AnAnnouncedReceiverGetsTheClipboardGivenFilesAndDropsFromThePanes)
{
    publish("Phone 1", m_port, {"model=abc"});
    Sandbox helperBox;
    const std::string control = helperBox.root() + "/control";
    fs::create_directories(control);
    writeWholeFile(control + "/port", std::to_string(m_port));
    std::map<std::string, std::string> env = sideBEnvironment(helperBox);
    env["PELRANO_TRANSFER_CONTROL"] = control;
    env["QT_QPA_PLATFORM"] = "offscreen";
    // The helper's own GoogleTest run leaves this program's premature-exit file and report alone.
    env.erase("TEST_PREMATURE_EXIT_FILE");
    env.erase("GTEST_OUTPUT");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto helper =
        m_avahi.spawn(PrivateAvahi::kSideB,
                      {self, "--gtest_also_run_disabled_tests",
                       "--gtest_filter=TransferPanesE2E.DISABLED_HelperSendsToTheAnnouncedReceiver"},
                      env, "helper");
    const auto helperSays = [&](const char* step) {
        const bool said =
            waitFor([&] { return fs::exists(control + "/" + step) || !helper->running(); }, 300s);
        return said && fs::exists(control + "/" + step);
    };

    ASSERT_TRUE(helperSays("sent")) << helper->out() << helper->err();
    // Everything arrived, inside the clip folder alone, and nothing else changed. A clip of many
    // items is written over several loop passes after its sender was answered.
    std::multiset<std::string> expected = {kClipboardText, "given a", "given b"};
    for (int n = 0; n < kDrops; ++n)
        expected.insert(dropContent(n));
    waitFor([&] { return filesWithContent(clipFolder()).size() >= expected.size(); });
    std::map<std::string, std::string> files = filesWithContent(clipFolder());
    std::multiset<std::string> contents;
    for (const auto& [path, content] : files) {
        EXPECT_EQ(path.find('/'), std::string::npos) << path;
        contents.insert(content);
    }
    EXPECT_EQ(contents, expected);
    EXPECT_EQ(filesWithContent(canaryFolder()), (std::map<std::string, std::string>{{"canary", "canary"}}));
    for (const auto& entry : fs::recursive_directory_iterator(m_receiverBox.root())) {
        if (entry.is_regular_file() && entry.path().string().rfind(clipFolder() + "/", 0) != 0) {
            EXPECT_NE(readWholeFile(entry.path().string()).rfind("drop ", 0), 0u) << entry.path();
        }
    }

    m_publishers.clear();
    writeWholeFile(control + "/unpublished", "");
    ASSERT_TRUE(helperSays("gone")) << helper->out() << helper->err();
    std::string hostile;
    int port = m_port;
    for (const HostileReceiver& receiver : hostileReceivers()) {
        publish(receiver.name, ++port, receiver.txt);
        hostile += std::to_string(port) + "\t" + receiver.name + "\n";
    }
    // Named once whole: the helper reads it as soon as the name is there.
    writeWholeFile(control + "/hostile.part", hostile);
    fs::rename(control + "/hostile.part", control + "/hostile");
    EXPECT_TRUE(helperSays("listed"));
    EXPECT_EQ(helper->wait(), std::optional<int>(0)) << helper->out() << helper->err();
    EXPECT_TRUE(m_receiver->running()) << m_receiver->err();
}

// The desktop program in side B, on a private X display there.
class TransferDesktopE2E : public TransferE2E {
protected:
    void SetUp() override
    {
        TransferE2E::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The display runs in the machine's network, as every other test's: the programs in side B
        // reach it through its socket in /tmp/.X11-unix. An X server in side B would find the
        // machine's displays' names free there (their abstract sockets belong to the machine's
        // network), take over such a display's socket file and, refused by its lock, delete it
        // on its way out: the program on that display could no longer connect.
        m_xvfb = e2e::startDisplay(m_box);
        ASSERT_TRUE(m_xvfb);
        std::map<std::string, std::string>& env = m_box.env();
        env["LSAN_OPTIONS"] = "suppressions=" PELRANO_E2E_DATA_DIR "/lsan_x11.supp";
        env["PELRANO_VIEW_DUMP"] = m_box.root() + "/dump.txt";
        e2e::writeProgramSettings(m_box, false, "", [](Preferences& settings) {
            settings.serverPort = static_cast<std::uint16_t>(e2e::freePort());
            settings.serverName = "Tester";
            settings.clipIdentityCode = "4821";
            // No news: nothing of the maker's web host is asked for.
            settings.flags |= PreferencesFlag::showTwitterNews;
        });
    }
    void TearDown() override
    {
        if (m_desktop && m_desktop->running()) {
            e2e::stopCleanly(*m_desktop);
        }
        e2e::stopDisplay(m_xvfb);
        TransferE2E::TearDown();
    }

    std::string dump() { return e2e::viewDump(*m_desktop, m_box.root() + "/dump.txt"); }
    // Runs a tool in side B on the display and waits for its end.
    void tool(const std::vector<std::string>& command)
    {
        auto process = m_avahi.spawn(PrivateAvahi::kSideB, command, m_box.env(), "tool");
        process->wait();
    }
    void keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> command{"xdotool", "windowfocus", "--sync", m_window,
                                         "key",     "--delay",     "100"};
        command.insert(command.end(), names.begin(), names.end());
        tool(command);
    }
    // Tab until the pane of the class whose text starts with `text` has the focus. After each Tab
    // it waits for the focus to move, so that a key not handled yet is never pressed again.
    bool tabTo(const std::string& className, const std::string& text)
    {
        std::string shown = dump();
        for (int step = 0; step < 40 && !e2e::findPane(shown, className, text).focused(); ++step) {
            const std::string before = e2e::focusOf(shown);
            keys({"Tab"});
            if (!waitFor([&] { return e2e::focusOf(shown = dump()) != before; }))
                return false;
        }
        return e2e::findPane(shown, className, text).focused();
    }
    // Waits for an alert with the text to be the front window (it may show before it is) and
    // answers it with one Return.
    void answerAlert(const std::string& text)
    {
        std::string shown;
        ASSERT_TRUE(waitFor([&] { return e2e::windowHolding(shown = dump(), text).active(); }))
            << "the alert never came to the front\n"
            << shown;
        tool({"xdotool", "key", "Return"});
        ASSERT_TRUE(waitFor([&] { return (shown = dump()).find(text) == std::string::npos; }))
            << "Return did not answer the alert\n"
            << shown;
    }
    static bool startupStripShows(const std::string& shown)
    {
        static const test::TextPattern strip(R"re(\n\s*CPane id=\S+ frame=\(0,0,552,40\) \S+ \S+ flags=V)re");
        return strip.foundIn(shown);
    }
    static const char* receiverRow() { return "Phone 1 | 169.254.77.1"; }

    Sandbox m_box;
    std::unique_ptr<Process> m_xvfb;
    std::unique_ptr<Process> m_desktop;
    std::string m_window;
};

// The status page tells the user when phones cannot find the server: with the side's daemon
// running it shows no DNS-SD notice; a start after the daemon stopped shows the notice and
// "Start": the daemon and the library are installed, the daemon is only to be started.
TEST_F(TransferDesktopE2E, TheStatusPageSaysWhenTheDiscoveryDaemonIsDown)
{
    const std::string notice = "Network discovery (Avahi) is not running";
    for (const bool daemon : {true, false}) {
        SCOPED_TRACE(daemon ? "daemon running" : "daemon stopped");
        if (!daemon) {
            m_avahi.stopDaemon(PrivateAvahi::kSideB);
            fs::remove(m_box.desktopLog()); // the next "Run" is the second start's
        }
        m_desktop = m_avahi.spawn(PrivateAvahi::kSideB, {PELRANO_PROGRAM}, m_box.env(), "desktop");
        ASSERT_TRUE(waitFor([&] {
            return e2e::logHasLine(m_box.desktopLog(), "Run") || !m_desktop->running();
        })) << m_desktop->err();
        std::string shown;
        ASSERT_TRUE(waitFor([&] { return !startupStripShows(shown = dump()); })) << shown;
        EXPECT_EQ(e2e::findPane(shown, "CTextPane", notice).found, !daemon) << shown;
        EXPECT_EQ(e2e::findPane(shown, "C3DButton", "Start").found, !daemon) << shown;
        EXPECT_FALSE(e2e::findPane(shown, "C3DButton", "Install").found) << shown;
        ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(*m_desktop));
        m_desktop.reset();
    }
}

TEST_F(TransferDesktopE2E, TheFirstReceiverBringsThePageOnceAndTheKeyboardSendsClipboardAndGivenFiles)
{
    m_desktop = m_avahi.spawn(PrivateAvahi::kSideB, {PELRANO_PROGRAM}, m_box.env(), "desktop");
    ASSERT_TRUE(waitFor([&] { return e2e::logHasLine(m_box.desktopLog(), "Run") || !m_desktop->running(); }))
        << m_desktop->err();
    std::string shown;
    ASSERT_TRUE(waitFor([&] { return !startupStripShows(shown = dump()); })) << shown;
    EXPECT_FALSE(e2e::findPane(shown, "ClipPanel").found) << "no receiver yet";
    m_window = e2e::findWindow(m_box, "^Pelrano$");
    ASSERT_FALSE(m_window.empty());
    tool({"sh", "-c", "printf %s 'hello from the desktop' | xclip -selection clipboard"});

    // The first receiver brings the page forward, selected, and Send takes clicks.
    Process& publisher = publish("Phone 1", m_port, {"model=abc"});
    (void)publisher;
    ASSERT_TRUE(waitFor([&] {
        return e2e::findPane(shown = dump(), "RecipientTable").text == receiverRow();
    })) << shown;
    EXPECT_TRUE(e2e::findPane(shown, "ClipPanel").found) << shown;
    EXPECT_EQ(e2e::markValue(e2e::findPane(shown, "RecipientTable"), "selected"), 0) << shown;
    EXPECT_NE(e2e::findPane(shown, "C3DButton", "Paste").flags.find('C'), std::string::npos) << shown;

    // Once a run: on the status page, the receiver back again leaves the page alone.
    keys({"ctrl+Tab"});
    m_publishers.clear();
    ASSERT_TRUE(waitFor([&] { return e2e::findPane(shown = dump(), "RecipientTable").text.empty(); }))
        << shown;
    publish("Phone 1", m_port, {"model=abc"});
    ASSERT_TRUE(waitFor([&] {
        return e2e::findPane(shown = dump(), "RecipientTable").text == receiverRow();
    })) << shown;
    EXPECT_FALSE(e2e::findPane(shown, "ClipPanel").found) << shown;

    // The keyboard alone: Ctrl+Tab to the transfer page, Tab to Send, Space.
    keys({"ctrl+Tab", "ctrl+Tab", "ctrl+Tab"});
    ASSERT_TRUE(waitFor([&] {
        shown = dump();
        return e2e::findPane(shown, "ClipPanel").found &&
               e2e::markValue(e2e::findPane(shown, "RecipientTable"), "selected") == 0;
    })) << shown;
    ASSERT_TRUE(tabTo("C3DButton", "Paste")) << dump();
    keys({"space"});
    EXPECT_TRUE(waitFor([&] {
        for (const auto& [path, content] : filesWithContent(clipFolder()))
            if (content == "hello from the desktop")
                return true;
        return false;
    })) << readWholeFile(m_box.desktopLog());

    // Files given to a second instance: shown selected on the page, and Send delivers exactly them.
    const std::map<std::string, std::string> before = filesWithContent(clipFolder());
    for (const char* name : {"one.txt", "two.txt"})
        writeWholeFile(m_box.root() + "/" + name, std::string("given ") + name);
    auto second = m_avahi.spawn(PrivateAvahi::kSideB,
                                {PELRANO_PROGRAM, m_box.root() + "/one.txt", m_box.root() + "/two.txt"},
                                m_box.env(), "second");
    EXPECT_EQ(second->wait(), std::optional<int>(0)) << second->err();
    ASSERT_TRUE(waitFor([&] {
        shown = dump();
        return e2e::findPane(shown, "CTextPane", "Send selected clips").found &&
               e2e::findPane(shown, "C3DButton", "Send selected clips").flags.find('C') != std::string::npos;
    })) << shown;
    ASSERT_TRUE(tabTo("C3DButton", "Send selected clips")) << dump();
    keys({"space"});
    std::map<std::string, std::string> added;
    EXPECT_TRUE(waitFor([&] {
        added.clear();
        for (const auto& [path, content] : filesWithContent(clipFolder()))
            if (before.count(path) == 0)
                added[path] = content;
        return added.size() >= 2;
    })) << readWholeFile(m_box.desktopLog());
    EXPECT_EQ(added, (std::map<std::string, std::string>{{"one.txt", "given one.txt"},
                                                         {"two.txt", "given two.txt"}}));
    ASSERT_TRUE(waitFor([&] { return e2e::findPane(shown = dump(), "CTextPane", "Clip Archive").found; }))
        << "a send that succeeded forgets the given files: " << shown;

    // Without avahi-daemon the search fails: the typed address shows, and what is no address is
    // refused with an alert and kept for correction.
    m_avahi.stopDaemon(PrivateAvahi::kSideB);
    keys({"ctrl+Tab", "ctrl+Tab", "ctrl+Tab", "ctrl+Tab"});
    answerAlert("Error starting search for devices");
    ASSERT_TRUE(waitFor([&] { return e2e::findPane(shown = dump(), "CDialogTextFix").found; })) << shown;
    for (const char* typed : {"1.2.3", "10.0.0.1:70000"}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(tabTo("CDialogTextFix", "")) << dump();
        keys({"ctrl+a"});
        tool({"xdotool", "windowfocus", "--sync", m_window, "type", "--delay", "60", typed});
        ASSERT_TRUE(tabTo("C3DButton", "Paste")) << dump();
        keys({"space"});
        answerAlert("Please enter a valid address");
        EXPECT_EQ(e2e::findPane(shown = dump(), "CDialogTextFix").text, typed) << shown;
    }
    EXPECT_TRUE(m_desktop->running()) << m_desktop->err();
}

} // namespace
} // namespace pelrano
