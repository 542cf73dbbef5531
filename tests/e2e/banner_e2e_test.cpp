// The information banners of the real program: the built-in archive on a first start (shown, and
// its link opened by a click on a real display), and the archive downloaded from the maker's web
// host, a TLS peer on loopback trusted through SSL_CERT_FILE, with every kind of answer.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/time/date_time.h"
#include "e2e/private_avahi.h"
#include "e2e/program_run.h"
#include "e2e/program_settings.h"
#include "net/support/tls_peer.h"
#include "settings/preferences.h"
#include "support/text_pattern.h"
#include "tests/app/banners/banner_fixtures.h"

namespace pelrano {
namespace {

using e2e::Process;
using e2e::waitFor;
using e2e::fs::exists;
using test::readWholeFile;
using namespace std::chrono_literals;

class BannerE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(test::bannerFixtures().empty()) << "the fixtures could not be made";
        ASSERT_TRUE(test::testCertificates().ok);
        m_box.env()["SSL_CERT_FILE"] = test::testCertificates().caFile;
        e2e::fs::create_directories(settingsFolder());
        // The news come from the same web host: hidden, they leave its one answer to the banners.
        e2e::writeProgramSettings(m_box, false, "", [](Preferences& settings) {
            settings.flags |= PreferencesFlag::showTwitterNews;
        });
    }
    std::string settingsFolder() const { return m_box.root() + "/config/pelrano"; }
    std::string bannerFolder() const { return m_box.dataFolder() + ".UpdateInfo"; }
    std::string content(const std::string& name = "") const
    {
        return bannerFolder() + "/content" + (name.empty() ? "" : "/" + name);
    }
    void setWebHost(int port) const
    {
        std::ofstream(settingsFolder() + "/WebHost") << "localhost:" << port << "\n";
    }
    // A desktop instance that has reached its run loop.
    std::unique_ptr<Process> startDesktop(const char* name) { return e2e::startDesktopInstance(m_box, name); }
    // The next download's time as the settings file holds it after the program saved it.
    double storedNextDownload()
    {
        test::ScopedEnv config("XDG_CONFIG_HOME", (m_box.root() + "/config").c_str());
        test::ScopedEnv data("XDG_DATA_HOME", (m_box.root() + "/data").c_str());
        PreferencesContext context;
        context.folders.startupDataFolder = UString(m_box.dataFolder().c_str());
        Preferences settings(std::move(context));
        EXPECT_NE(settings.load(), 0);
        return settings.nextInfoDownloadTime;
    }
    static std::string reply(const std::string& status, const std::string& body)
    {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body;
    }
    static std::string fixture(const std::string& name)
    {
        return readWholeFile(test::bannerFixtures() + "/" + name);
    }

    e2e::Sandbox m_box;
};

TEST_F(BannerE2E, EveryAnswerOfTheDownloadKeepsOrReplacesTheContentOnItsSchedule)
{
    enum class Ends { installed, refused, unanswered };
    const struct {
        const char* name;
        std::string answer;
        Ends ends;
        double next;
        bool otherAuthority = false;
    } cases[] = {
        {"a valid two-sheet archive", reply("200 OK", fixture("two_sheets.zip")), Ends::installed, 604800},
        {"a digest that does not match", reply("200 OK", fixture("digest_mismatch.zip")), Ends::refused,
         86400},
        {"a missing picture", reply("200 OK", fixture("missing_picture.zip")), Ends::refused, 86400},
        {"version 2.0", reply("200 OK", fixture("version2.zip")), Ends::refused, 86400},
        {"a name that leaves the folder", reply("200 OK", fixture("slip.zip")), Ends::refused, 86400},
        {"status 500", reply("500 Internal Server Error", fixture("two_sheets.zip")), Ends::unanswered, 3600},
        {"100 bytes", reply("200 OK", std::string(100, 'z')), Ends::unanswered, 3600},
        {"a certificate of another authority", reply("200 OK", fixture("two_sheets.zip")), Ends::unanswered,
         3600, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        e2e::fs::remove_all(bannerFolder());
        e2e::fs::remove(m_box.dataFolder() + "slipped.txt");
        test::TlsPeer peer(row.answer, 1);
        setWebHost(peer.port());
        m_box.env()["SSL_CERT_FILE"] =
            row.otherAuthority ? test::testCertificates().otherCaFile : test::testCertificates().caFile;
        const double before = currentAbsoluteTime();
        auto program = startDesktop("download");
        peer.finish();
        ASSERT_EQ(peer.requests().size(), row.otherAuthority ? 0U : 1U);
        if (!row.otherAuthority) {
            EXPECT_EQ(peer.requests()[0].rfind("GET /download/updateInfo.zip HTTP/1.1\r\n", 0), 0U);
        }
        // What the program does with the answer shows on disk before the next step of its loop.
        if (row.ends == Ends::installed) {
            EXPECT_TRUE(waitFor([&] { return exists(content("red.png")); }));
        }
        if (row.ends == Ends::refused) {
            EXPECT_TRUE(waitFor([&] { return exists(content() + "-tmp"); }));
        }
        e2e::stopCleanly(*program);
        const double after = currentAbsoluteTime();

        const double next = storedNextDownload();
        EXPECT_GE(next, before + row.next);
        EXPECT_LE(next, after + row.next);
        EXPECT_EQ(exists(content("red.png")), row.ends == Ends::installed);
        EXPECT_EQ(exists(content("print.png")), row.ends != Ends::installed) << "the built-in content stays";
        EXPECT_FALSE(exists(m_box.dataFolder() + "slipped.txt"));
        if (row.ends == Ends::installed) {
            EXPECT_FALSE(exists(content() + "-tmp"));
            EXPECT_FALSE(exists(bannerFolder() + "/temp.zip"));
        }
    }
}

// On a real display: the banner's picture in the program's view dump, and a click on it.
class BannerDisplayE2E : public BannerE2E {
protected:
    void SetUp() override
    {
        BannerE2E::SetUp();
        m_xvfb = e2e::startDisplay(m_box);
        ASSERT_TRUE(m_xvfb);
        e2e::useSharedDiscoveryDaemon(m_box);
        m_box.env()["LSAN_OPTIONS"] = "suppressions=" PELRANO_E2E_DATA_DIR "/lsan_x11.supp";
        m_opened = m_box.root() + "/opened.txt";
        e2e::installRecordingOpener(m_box, m_opened);
        m_box.env()["PELRANO_VIEW_DUMP"] = m_box.root() + "/dump.txt";
    }
    void TearDown() override { e2e::stopDisplay(m_xvfb); }

    struct Banner {
        std::string picture; // "picture=WxH corner=#RRGGBB", empty without one
        int h = 0;
        int v = 0;
    };
    // The banner pane as the program's dump shows it now.
    Banner banner(Process& program)
    {
        const std::string path = m_box.root() + "/dump.txt";
        e2e::fs::remove(path);
        program.signal(SIGUSR1);
        EXPECT_TRUE(waitFor([&] { return exists(path); })) << program.err();
        std::istringstream lines(readWholeFile(path));
        static const test::TextPattern icon(
            R"re(^\s+AppIcon .* global=\((\d+),(\d+),(\d+),(\d+)\) .*command=5020 ?(.*)$)re");
        for (std::string line; std::getline(lines, line);) {
            const test::TextMatch match = icon.match(line);
            if (!match.empty())
                return {match[5], (std::stoi(match[1]) + std::stoi(match[3])) / 2,
                        (std::stoi(match[2]) + std::stoi(match[4])) / 2};
        }
        ADD_FAILURE() << "no banner pane in the dump";
        return {};
    }
    void xdotool(const std::vector<std::string>& arguments) { e2e::runXdotool(m_box, arguments); }
    // Clicks the banner (after a click that brings the window forward) and answers the address
    // the program opened, once it did.
    std::string clickBanner(const Banner& shown)
    {
        e2e::fs::remove(m_opened);
        e2e::focusWindow(m_box, "^Pelrano$");
        xdotool({"mousemove", "--sync", "300", "200", "click", "1"});
        EXPECT_TRUE(e2e::actUntil(
            [&] {
                xdotool(
                    {"mousemove", "--sync", std::to_string(shown.h), std::to_string(shown.v), "click", "1"});
            },
            [&] { return !readWholeFile(m_opened).empty(); }));
        const std::string opened = readWholeFile(m_opened);
        return opened.substr(0, opened.find('|'));
    }

    std::unique_ptr<Process> m_xvfb;
    std::string m_opened;
};

TEST_F(BannerDisplayE2E, TheBuiltInArchiveShowsFirstAndADownloadedOneTakesOver)
{
    // No web host: nothing is fetched, the built-in archive fills the empty banner folder.
    auto first = startDesktop("first");
    Banner shown;
    ASSERT_TRUE(waitFor([&] { return !(shown = banner(*first)).picture.empty(); }));
    EXPECT_EQ(shown.picture.rfind("picture=128x128 corner=#", 0), 0U) << shown.picture;
    // Its link is a page of the maker's web host: without one, the README opens.
    const std::string opened = clickBanner(shown);
    EXPECT_TRUE(opened.size() > 10 && opened.compare(opened.size() - 10, 10, "/README.md") == 0) << opened;
    e2e::stopCleanly(*first);
    EXPECT_EQ(storedNextDownload(), 0) << "the next start downloads at once";
    EXPECT_TRUE(exists(content("config.xml")));

    // With the web host, its first idle pass fetches the archive, and a sheet of it shows.
    test::TlsPeer peer(reply("200 OK", fixture("two_sheets.zip")), 1);
    setWebHost(peer.port());
    auto second = startDesktop("second");
    peer.finish();
    EXPECT_EQ(peer.requests().size(), 1U);
    // A sheet of the new set (file order goes on from the index of the old set): red.png or
    // blue.png, told apart by their top left pixel, their background.
    const std::map<std::string, std::string> links{
        {"picture=128x128 corner=#C83C3C", "https://one.example/a"},
        {"picture=128x128 corner=#3C3CC8", "https://two.example/b"}};
    EXPECT_TRUE(waitFor([&] { return links.count((shown = banner(*second)).picture) == 1; }))
        << shown.picture;
    if (links.count(shown.picture) == 1) {
        EXPECT_EQ(clickBanner(shown), links.at(shown.picture));
    }
    e2e::stopCleanly(*second);
}

} // namespace
} // namespace pelrano
