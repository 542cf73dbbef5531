// The news feed and the updater of the real program on a private X display, against TLS peers
// on loopback that the program trusts through SSL_CERT_FILE (the tests' own authority): the news
// fetched and rotated in the news pane, the update check, the update dialog driven by the
// keyboard, and the signed package handed to a recording xdg-open.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/support/package_signer.h"
#include "e2e/private_avahi.h"
#include "e2e/program_run.h"
#include "e2e/program_settings.h"
#include "net/support/tls_peer.h"
#include "support/test_files.h"
#include "support/text_pattern.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace pelrano;
using namespace pelrano::e2e;
using pelrano::test::readWholeFile;

std::string okReply(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string newsFeed()
{
    return "<?xml version=\"1.0\"?><rss><channel><description>Orvandelle: channel</description>"
           "<item><description>Orvandelle: First &lt;b&gt;news&lt;/b&gt;</description></item>"
           "<item><description>Orvandelle: Second news</description></item></channel></rss>";
}

class UpdatesE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::testCertificates().ok);
        m_xvfb = startDisplay(m_box);
        ASSERT_TRUE(m_xvfb);
        useSharedDiscoveryDaemon(m_box);
        m_box.env()["LSAN_OPTIONS"] = "suppressions=" PELRANO_E2E_DATA_DIR "/lsan_x11.supp";
        m_box.env()["SSL_CERT_FILE"] = test::testCertificates().caFile;
        m_box.env()["PELRANO_VIEW_DUMP"] = m_box.root() + "/dump.txt";
        e2e::installRecordingOpener(m_box, opened());
        fs::create_directories(settingsFolder());
    }
    void TearDown() override { stopDisplay(m_xvfb); }

    std::string settingsFolder() const { return m_box.root() + "/config/pelrano/"; }
    std::string opened() const { return m_box.root() + "/opened.txt"; }
    std::string log() const { return readWholeFile(m_box.desktopLog()); }
    bool logged(const std::string& text) const { return logHasLine(m_box.desktopLog(), text); }

    // The settings the run starts with: not a new install, with the flags changed as asked.
    void writeSettings(std::uint32_t set, std::uint32_t clear)
    {
        writeProgramSettings(m_box, false, "", [&](Preferences& settings) {
            settings.flags = (settings.flags | set) & ~clear;
            settings.lastUpdateCheckTime = 0;
        });
    }
    // A web host's peer for `news` as the feed's answer. A first start installs the built-in
    // banners and fetches fresh ones from the web host at once: that client is answered too
    // (a 404 it retries in an hour), as are `others`.
    static std::map<std::string, std::string> webAnswers(const std::string& news,
                                                         std::map<std::string, std::string> others = {})
    {
        others.emplace("/news/news.rss", news);
        return others;
    }
    static constexpr int kBannerClients = 1;
    void setHost(const char* file, int port)
    {
        test::writeWholeFile(settingsFolder() + file, "localhost:" + std::to_string(port) + "\n");
    }

    std::unique_ptr<Process> startDesktop()
    {
        auto process = startProgram(m_box, {}, "desktop");
        EXPECT_TRUE(waitFor([&] { return logged("Run") || !process->running(); })) << log() << process->err();
        return process;
    }
    std::string dump(Process& program) { return viewDump(program, m_box.root() + "/dump.txt"); }
    // The news pane's text in a dump, empty without one.
    static std::string newsShown(const std::string& dump)
    {
        const std::size_t field = dump.find("TwitterField ");
        if (field == std::string::npos)
            return {};
        const std::size_t start = dump.find(" text=\"", field) + 7;
        return dump.substr(start, dump.find("\" command=", start) - start);
    }
    std::string tool(const std::vector<std::string>& argv, const char* name)
    {
        Process run(argv, m_box.env(), m_box.root() + "/" + name);
        run.wait();
        return run.out();
    }
    // Whether the peer (after finish) was asked for the path.
    static bool asked(const test::TlsPeer& peer, const std::string& path)
    {
        for (const std::string& request : peer.requests())
            if (request.rfind("GET " + path + " HTTP/1.1\r\n", 0) == 0)
                return true;
        return false;
    }

    Sandbox m_box;
    std::unique_ptr<Process> m_xvfb;
};

TEST_F(UpdatesE2E, TheNewsAreFetchedOnceAndRotateInTheNewsPane)
{
    test::TlsPeer web(webAnswers(okReply(newsFeed())), 1 + kBannerClients);
    writeSettings(0, PreferencesFlag::autoUpdate);
    setHost("WebHost", web.port());
    auto program = startDesktop();
    ASSERT_TRUE(waitFor([&] { return logged("Finished twitter document"); })) << log();
    std::string shown;
    EXPECT_TRUE(waitFor([&] { return newsShown(shown = dump(*program)) == "First news"; })) << shown;
    EXPECT_TRUE(waitFor([&] { return newsShown(shown = dump(*program)) == "Second news"; })) << shown;
    web.finish();
    int newsRequests = 0;
    for (const std::string& request : web.requests())
        newsRequests += request.rfind("GET /news/news.rss HTTP/1.1\r\n", 0) == 0 ? 1 : 0;
    EXPECT_EQ(newsRequests, 1);
    stopCleanly(*program);
}

TEST_F(UpdatesE2E, FailedNewsFetchesAreLoggedAndShown)
{
    struct Case {
        const char* name;
        std::string reply;
        bool otherAuthority;
        // What the log says after "Twitter error: ".
        const char* mentions;
    };
    const std::vector<Case> cases = {
        {"server error", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", false,
         "500 Internal Server Error"},
        {"another authority", okReply(newsFeed()), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_box.desktopLog());
        m_box.env()["SSL_CERT_FILE"] =
            c.otherAuthority ? test::testCertificates().otherCaFile : test::testCertificates().caFile;
        test::TlsPeer web(webAnswers(c.reply), 1 + kBannerClients);
        writeSettings(0, PreferencesFlag::autoUpdate);
        setHost("WebHost", web.port());
        auto program = startDesktop();
        EXPECT_TRUE(waitFor([&] {
            const std::string text = log();
            const std::size_t error = text.find("Twitter error: ");
            return error != std::string::npos && text.find(c.mentions, error) != std::string::npos;
        })) << log();
        std::string shown;
        EXPECT_TRUE(waitFor([&] { return newsShown(shown = dump(*program)) == "Error loading news"; }))
            << shown;
        stopCleanly(*program);
        web.finish();
    }
}

// Hidden news fetch nothing: the update check of the same idle pass comes after the news step.
// The one peer serves both hosts: the version rules, the banners and the update list.
TEST_F(UpdatesE2E, HiddenNewsFetchNothing)
{
    test::TlsPeer download(std::map<std::string, std::string>{{"/download/pelranowin.txt", okReply("")}},
                           2 + kBannerClients);
    writeSettings(PreferencesFlag::autoUpdate | PreferencesFlag::showTwitterNews, 0);
    setHost("WebHost", download.port());
    setHost("VersionsHost", download.port());
    auto program = startDesktop();
    ASSERT_TRUE(waitFor([&] { return logged("This application is up to date"); })) << log();
    EXPECT_FALSE(logged("Twitter setup")) << log();
    stopCleanly(*program);
    download.finish();
    for (const std::string& request : download.requests())
        EXPECT_EQ(request.find("/news/"), std::string::npos) << request;
}

TEST_F(UpdatesE2E, AFailedAutomaticCheckIsLogged)
{
    test::TlsPeer download(std::map<std::string, std::string>{{"/download/versions.txt", okReply("")}}, 2);
    writeSettings(PreferencesFlag::autoUpdate, 0);
    setHost("VersionsHost", download.port());
    auto program = startDesktop();
    ASSERT_TRUE(waitFor([&] { return logged("Error Updater:Error from web server404"); })) << log();
    stopCleanly(*program);
    download.finish();
    EXPECT_TRUE(asked(download, "/download/pelranowin.txt"))
        << "an automatic check with no check before fetches the list";
}

// CHECK_NOW on the settings dialog's Advanced page asks the updater for a check of all releases,
// though automatic checks are off, and closes the dialog as SAVE does; the answer comes to the user.
TEST_F(UpdatesE2E, CheckNowInTheSettingsChecksAllReleasesAndClosesTheDialog)
{
    test::TlsPeer download(
        std::map<std::string, std::string>{{"/download/versions.txt", okReply("")},
                                           {"/download/pelranowinall.txt", okReply("<releases></releases>")}},
        2);
    writeSettings(0, PreferencesFlag::autoUpdate);
    setHost("VersionsHost", download.port());
    auto program = startDesktop();
    const std::string window = findWindow(m_box, "^Pelrano$");
    ASSERT_FALSE(window.empty());
    // Clicks the centre of the first visible button of that text in the window whose line holds `from`.
    const auto click = [&](const std::string& text, const std::string& from) {
        const std::string shown = dump(*program);
        const test::TextPattern button(
            R"re(^\s+C3DButton .* global=\((\d+),(\d+),(\d+),(\d+)\) .*flags=V\S* title="" text=")re" + text +
            "\".*");
        std::istringstream lines(shown.substr(std::min(shown.find(from), shown.size())));
        bool first = true;
        // The indent of each view above the line and whether it shows: a button on a page that is
        // not shown keeps its own visible flag.
        std::vector<std::pair<std::size_t, bool>> above;
        for (std::string line; std::getline(lines, line); first = false) {
            // The window's own lines end where the next window's (not indented) begin.
            if (!first && !line.empty() && line[0] != ' ')
                break;
            const std::size_t indent = line.find_first_not_of(' ');
            while (!above.empty() && above.back().first >= indent)
                above.pop_back();
            const bool shows = (first || line.find(" flags=V") != std::string::npos) &&
                               (above.empty() || above.back().second);
            above.emplace_back(indent, shows);
            const test::TextMatch match = button.match(line);
            if (match.empty() || !shows)
                continue;
            tool({"xdotool", "mousemove", "--sync",
                  std::to_string((std::stoi(match[1]) + std::stoi(match[3])) / 2),
                  std::to_string((std::stoi(match[2]) + std::stoi(match[4])) / 2), "click", "1"},
                 "click");
            return true;
        }
        return false;
    };
    // A click on a window in the background only brings it forward.
    tool({"xdotool", "windowfocus", "--sync", window}, "focus");
    tool({"xdotool", "mousemove", "--sync", "300", "200", "click", "1"}, "click");
    ASSERT_TRUE(actUntil([&] { click("Settings", "title=\"Pelrano\""); },
                         [&] {
                             return !visibleWindows(m_box, {"--name", "^Settings$"}).empty();
                         }));
    const std::vector<std::string> settings = settingsWindows(m_box);
    ASSERT_FALSE(settings.empty());
    // Ctrl+Page Down to the page with "Check now", one press at a time: the next once the one before
    // changed the page, or ten seconds after it when it did not.
    const auto selectedTab = [&] {
        const std::string shown = dump(*program);
        const std::size_t dialog = shown.find("title=\"Settings\"");
        const std::size_t tab = shown.find(" selected\n", dialog == std::string::npos ? 0 : dialog);
        return tab == std::string::npos
                   ? std::string()
                   : shown.substr(shown.rfind('\n', tab) + 1, tab - shown.rfind('\n', tab));
    };
    ASSERT_TRUE(waitFor([&] {
        if (click("Check now", "title=\"Settings\""))
            return true;
        const std::string before = selectedTab();
        tool({"xdotool", "windowfocus", "--sync", settings.front(), "key", "ctrl+Next"}, "keys");
        waitFor([&] { return selectedTab() != before; }, std::chrono::seconds(10));
        return false;
    })) << dump(*program);
    EXPECT_TRUE(waitFor([&] { return dump(*program).find("title=\"Settings\"") == std::string::npos; }))
        << dump(*program);
    EXPECT_TRUE(waitFor([&] { return logged("This application is up to date"); })) << log();
    stopCleanly(*program);
    download.finish();
    EXPECT_TRUE(asked(download, "/download/pelranowinall.txt"));
}

// The offered release is installed from the update dialog by keyboard: the package and its
// signature are fetched, the install question comes, and the verified package goes to the
// desktop's installer before the program ends; a tampered package is deleted, and nothing is asked.
TEST_F(UpdatesE2E, TheUpdateDialogInstallsOnlyAVerifiedPackage)
{
    test::PackageSigner publisher;
    ASSERT_TRUE(publisher.ok());
    const std::string package = "!<arch>\ndebian-binary   " + std::string(20000, 'd');
    for (const bool tampered : {false, true}) {
        SCOPED_TRACE(tampered ? "tampered" : "verified");
        fs::remove(m_box.desktopLog());
        fs::remove(opened());
        test::writeWholeFile(settingsFolder() + "UpdateKey", publisher.publicKeyPem());
        std::string served = package;
        if (tampered)
            served[500] ^= 1;
        test::TlsPeer files(std::map<std::string, std::string>{{"/download/pelrano.deb", okReply(served)},
                                                               {"/download/pelrano.deb.sig",
                                                                okReply(publisher.sign(package))}},
                            2);
        const std::string list = "<releases><release><version>3.3</version><date>today</date>"
                                 "<description>Better.</description><url_linux>https://localhost:" +
                                 std::to_string(files.port()) +
                                 "/download/pelrano.deb</url_linux></release></releases>";
        test::TlsPeer download(
            std::map<std::string, std::string>{{"/download/versions.txt", okReply("")},
                                               {"/download/pelranowin.txt", okReply(list)}},
            2);
        writeSettings(PreferencesFlag::autoUpdate, PreferencesFlag::autoDownloadUpdate);
        setHost("VersionsHost", download.port());
        auto program = startDesktop();
        std::string dialog;
        ASSERT_TRUE(waitFor([&] {
            const std::vector<std::string> ids = visibleWindows(m_box, {"--name", "^Pelrano Update$"});
            dialog = ids.empty() ? std::string() : ids.front();
            return !dialog.empty();
        })) << log();
        tool({"xdotool", "windowfocus", "--sync", dialog, "key", "--delay", "100", "Tab", "Tab", "space"},
             "keys");
        const auto packageOnDisk = [&] {
            for (const auto& entry : fs::recursive_directory_iterator(m_box.root()))
                if (entry.path().filename() == "pelrano_3.3.deb")
                    return entry.path().string();
            return std::string();
        };
        if (tampered) {
            ASSERT_TRUE(waitFor([&] {
                for (const std::string& line : logLines(log()))
                    if (lineText(line).rfind("Error Updater:The package failed its signature check", 0) == 0)
                        return true;
                return false;
            })) << log();
            EXPECT_EQ(packageOnDisk(), "");
            EXPECT_FALSE(fs::exists(opened()));
            stopCleanly(*program);
        } else {
            // The install question is the front dialog: Return is its Install button.
            ASSERT_TRUE(waitFor([&] { return dump(*program).find("text=\"Install\"") != std::string::npos; }))
                << log();
            const std::string window = tool({"xdotool", "getactivewindow"}, "active");
            tool({"xdotool", "key", "--window", window.substr(0, window.find('\n')), "Return"}, "return");
            EXPECT_EQ(program->wait(), std::optional<int>(0)) << program->err() << log();
            const std::string path = packageOnDisk();
            EXPECT_TRUE(path.ends_with("/Updates/pelrano_3.3.deb")) << path;
            EXPECT_EQ(readWholeFile(opened()), path + "|\n");
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            EXPECT_EQ(lineText(logLines(log()).back()), "Log finished");
        }
        files.finish();
        download.finish();
        ASSERT_EQ(files.requests().size(), 2u);
        EXPECT_EQ(files.requests()[1].rfind("GET /download/pelrano.deb.sig HTTP/1.1\r\n", 0), 0u);
    }
}

} // namespace
