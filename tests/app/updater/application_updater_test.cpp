// The updater: its schedule on a fake clock, the list fetched from a TLS peer on loopback, the
// package's name, download, signature check, install question and hand-off.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/support/package_signer.h"
#include "app/updater/application_updater.h"
#include "core/bytes/data_buffer.h"
#include "net/support/tls_peer.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::test {
namespace {

class UpdaterLines : public Logger {
public:
    using Logger::log;
    void log(const UString& line) override { lines.push_back(utf8Of(line)); }
    bool has(const std::string& start) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
    // The lines less the connection's own ("Using SSL", "Connection closed"...).
    std::vector<std::string> withoutConnectionLines() const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line != "Started update connection" && line != "Using SSL" && line != "Connection closed")
                out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> lines;
};

struct UpdaterSetup {
    EventLoop loop;
    TempFolder folder;
    UpdaterLines log;
    double clock = 10000000;
    double lastCheck = 0;
    std::uint32_t flags = 0;
    std::vector<std::string> messages;
    std::vector<std::string> offers;
    std::vector<std::string> questions;
    bool answer = true;
    std::vector<std::string> pages;
    std::vector<std::string> files;
    int quits = 0;
    std::vector<bool> notices;

    std::unique_ptr<ApplicationUpdater> make(int port)
    {
        ApplicationUpdater::Environment e;
        e.loop = &loop;
        if (port != 0)
            e.host = UString(("localhost:" + std::to_string(port)).c_str());
        e.now = [this] { return clock; };
        e.logger = &log;
        e.testFlag = [this](std::uint32_t flag) { return (flags & flag) != 0; };
        e.lastCheckTime = [this] { return lastCheck; };
        e.setLastCheckTime = [this](double time) { lastCheck = time; };
        e.updatesFolder = folder.file("Updates");
        e.keyPath = folder.file("UpdateKey");
        e.appendMessage = [this](const UString& text) { messages.push_back(utf8Of(text)); };
        e.showDownloadingUpdates = [this](bool visible) { notices.push_back(visible); };
        e.offerRelease = [this](const UString& summary) { offers.push_back(utf8Of(summary)); };
        e.confirm = [this](const UString& message, const UString& title) {
            questions.push_back(utf8Of(message) + " [" + utf8Of(title) + "]");
            return answer;
        };
        e.openPage = [this](const std::string& address) {
            pages.push_back(address);
            return true;
        };
        e.openFile = [this](const std::string& path) {
            files.push_back(path);
            return true;
        };
        e.quit = [this] { ++quits; };
        return std::make_unique<ApplicationUpdater>(std::move(e));
    }
};

std::string response(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void giveList(ApplicationUpdater& updater, const std::string& list)
{
    DataBuffer body;
    body.appendBytes(list.data(), static_cast<std::int64_t>(list.size()));
    updater.processUpdateList(body);
}

TEST(ApplicationUpdaterTest, ChecksFallDueWeeklyAndAnHourAfterAFailedOne)
{
    // A download host where nothing listens: every check fails to connect.
    UpdaterSetup setup;
    std::unique_ptr<ApplicationUpdater> updater = setup.make(1);
    updater->idle();
    EXPECT_TRUE(setup.log.lines.empty()) << "automatic checks off, none asked for";

    setup.flags = PreferencesFlag::autoUpdate;
    setup.lastCheck = setup.clock - 604799;
    updater->idle();
    EXPECT_TRUE(setup.log.lines.empty()) << "a second short of the week";
    setup.clock += 1;
    updater->idle();
    ASSERT_TRUE(updater->checking());
    ASSERT_TRUE(stepUntil(setup.loop, [&] { return !updater->checking(); }));
    ASSERT_FALSE(setup.log.withoutConnectionLines().empty());
    EXPECT_EQ(setup.log.withoutConnectionLines().front(), "Checking for updates");
    EXPECT_TRUE(setup.log.has("Error Updater:Error connecting to server ")) << setup.log.lines.back();
    EXPECT_DOUBLE_EQ(setup.lastCheck, setup.clock - 604800 + 3600) << "tried again in an hour";
    EXPECT_TRUE(setup.messages.empty()) << "an automatic check only logs";
    setup.clock += 3599;
    setup.log.lines.clear();
    updater->idle();
    EXPECT_TRUE(setup.log.lines.empty()) << "not before the hour";
}

TEST(ApplicationUpdaterTest, WithoutADownloadHostOnlyARequestedCheckIsMadeAndFails)
{
    UpdaterSetup setup;
    setup.flags = PreferencesFlag::autoUpdate;
    std::unique_ptr<ApplicationUpdater> updater = setup.make(0);
    updater->idle();
    EXPECT_TRUE(setup.log.lines.empty()) << "no automatic check without a host";
    updater->requestCheck();
    EXPECT_DOUBLE_EQ(ApplicationUpdater::lastRequestTime(), setup.clock);
    updater->idle();
    EXPECT_EQ(setup.log.lines,
              (std::vector<std::string>{"Checking for updates",
                                        "Error Updater:Error connecting to server No download "
                                        "host is set 105"}));
    EXPECT_EQ(setup.messages,
              (std::vector<std::string>{"Updater:Error connecting to server No download host is set "
                                        "105"}))
        << "a requested check shows its failure";
    EXPECT_FALSE(updater->checkRequested());
}

TEST(ApplicationUpdaterTest, ListsAreFetchedAndAnsweredAsTheyCome)
{
    ASSERT_TRUE(testCertificates().ok);
    TrustScope trust(testCertificates().caFile);
    const std::string offering =
        "<releases><release><version>3.3</version><date>1 May</date><description>New.</description>"
        "<url_linux>https://localhost/pelrano_3.3.deb</url_linux></release></releases>";
    struct Case {
        const char* name;
        bool requested;
        std::string reply;
        const char* path;
        std::vector<std::string> logged;
        std::vector<std::string> shown;
        std::vector<std::string> offered;
        bool weekAhead;
    };
    const std::vector<Case> cases = {
        {"automatic, up to date",
         false,
         response("200 OK", ""),
         "/download/pelranowin.txt",
         {"Checking for updates", "Checking updates file", "This application is up to date"},
         {},
         {},
         true},
        {"requested, an HTML page",
         true,
         response("200 OK", "<html><body>Hello</body></html>"),
         "/download/pelranowinall.txt",
         {"Checking for updates", "Checking updates file", "This application is up to date"},
         {"This application is up to date"},
         {},
         true},
        {"requested, not found",
         true,
         response("404 Not Found", "gone"),
         "/download/pelranowinall.txt",
         {"Checking for updates", "Error Updater:Error from web server404"},
         {"Updater:Error from web server404"},
         {},
         false},
        {"a field before any release",
         false,
         response("200 OK", "<version>3.3</version>"),
         "/download/pelranowin.txt",
         {"Checking for updates", "Checking updates file",
          "Error processing update: List index out of range 100"},
         {},
         {},
         false},
        {"an update",
         false,
         response("200 OK", offering),
         "/download/pelranowin.txt",
         {"Checking for updates", "Checking updates file", "Updates available", "Found update v3.3"},
         {},
         {"v3.3 1 May ------------ \r\nNew."},
         true},
    };
    for (const Case& c : cases) {
        UpdaterSetup setup;
        setup.flags = PreferencesFlag::autoUpdate;
        TlsPeer peer(c.reply, 1);
        std::unique_ptr<ApplicationUpdater> updater = setup.make(peer.port());
        if (c.requested)
            updater->requestCheck();
        updater->idle();
        EXPECT_TRUE(updater->checking()) << c.name;
        if (c.requested) {
            // Absorbed into the running check: no second one.
            updater->requestCheck();
            updater->idle();
        }
        ASSERT_TRUE(stepUntil(setup.loop, [&] { return !updater->checking(); })) << c.name;
        peer.finish();
        EXPECT_FALSE(updater->checkRequested()) << c.name << ": the request ends with its connection";
        ASSERT_EQ(peer.requests().size(), 1u) << c.name;
        EXPECT_EQ(peer.requests()[0].rfind(std::string("GET ") + c.path + " HTTP/1.1\r\n", 0), 0u) << c.name;
        EXPECT_EQ(setup.log.withoutConnectionLines(), c.logged) << c.name;
        EXPECT_EQ(setup.messages, c.shown) << c.name;
        EXPECT_EQ(setup.offers, c.offered) << c.name;
        EXPECT_DOUBLE_EQ(setup.lastCheck, c.weekAhead ? setup.clock : setup.clock - 604800 + 3600) << c.name;
    }
}

TEST(ApplicationUpdaterTest, ThePackageFileLiesDirectlyInTheUpdatesFolder)
{
    struct Case {
        const char* url;
        const char* version;
        const char* name;
    };
    const Case cases[] = {
        {"https://d.example/download/PelranoSetup.deb", "3.3.0.1", "PelranoSetup_3.3.0.1.deb"},
        {"https://d.example/download/..\\..\\evil.deb", "3.3", "....evil_3.3.deb"},
        {"https://d.example/a/pelrano.tar.gz", "3.4", "pelrano.tar_3.4.gz"},
        {"https://d.example/a/pelrano", "3.4", "pelrano_3.4."},
        {"https://d.example/a/p:q*r?.deb", "3.3/../../x", "pqr_3.3....x.deb"},
    };
    for (const Case& c : cases) {
        UpdaterSetup setup;
        std::unique_ptr<ApplicationUpdater> updater = setup.make(0);
        giveList(*updater, std::string("<release><version>") + c.version + "</version><url>" + c.url +
                               "</url></release>");
        EXPECT_EQ(updater->installerPath(), setup.folder.file("Updates") + "/" + c.name) << c.url;
    }
}

struct InstallCase {
    const char* name;
    bool tampered;
    bool signatureMissing;
};

TEST(ApplicationUpdaterTest, OnlyAVerifiedPackageIsOfferedAndHandedToTheInstaller)
{
    ASSERT_TRUE(testCertificates().ok);
    TrustScope trust(testCertificates().caFile);
    PackageSigner publisher;
    ASSERT_TRUE(publisher.ok());
    const std::string package = "!<arch>\ndebian-binary   " + std::string(5000, 'd');
    const InstallCase cases[] = {
        {"verified", false, false}, {"tampered", true, false}, {"no signature", false, true}};
    for (const InstallCase& c : cases) {
        UpdaterSetup setup;
        writeWholeFile(setup.folder.file("UpdateKey"), publisher.publicKeyPem());
        std::filesystem::create_directories(setup.folder.file("Updates/old"));
        for (const char* name :
             {"pelranosetup_3.2.DEB", "PELRANO.deb", "setup.deb", "Pelrano.msi", "old/pelrano_1.deb"})
            writeWholeFile(setup.folder.file(std::string("Updates/") + name), "old");
        std::string served = package;
        if (c.tampered)
            served[100] = 'X';
        TlsPeer peer({response("200 OK", served), c.signatureMissing
                                                      ? response("404 Not Found", "")
                                                      : response("200 OK", publisher.sign(package))});
        std::unique_ptr<ApplicationUpdater> updater = setup.make(0);
        const std::string url = "https://localhost:" + std::to_string(peer.port()) + "/pelrano.deb";
        giveList(*updater, "<release><version>3.3</version><url>" + url + "</url></release>");
        updater->startInstallerDownload();
        EXPECT_TRUE(updater->downloading()) << c.name;
        EXPECT_EQ(std::filesystem::exists(setup.folder.file("Updates/PELRANO.deb")), false) << c.name;
        EXPECT_EQ(std::filesystem::exists(setup.folder.file("Updates/pelranosetup_3.2.DEB")), false)
            << c.name;
        EXPECT_TRUE(std::filesystem::exists(setup.folder.file("Updates/setup.deb"))) << c.name;
        EXPECT_TRUE(std::filesystem::exists(setup.folder.file("Updates/Pelrano.msi"))) << c.name;
        EXPECT_TRUE(std::filesystem::exists(setup.folder.file("Updates/old/pelrano_1.deb"))) << c.name;
        ASSERT_TRUE(stepUntil(setup.loop, [&] { return !updater->downloading(); })) << c.name;
        peer.finish();
        ASSERT_EQ(peer.requests().size(), 2u) << c.name;
        EXPECT_EQ(peer.requests()[1].rfind("GET /pelrano.deb.sig HTTP/1.1\r\n", 0), 0u) << c.name;
        EXPECT_EQ(setup.notices, (std::vector<bool>{true, false})) << c.name;
        const std::string path = setup.folder.file("Updates/pelrano_3.3.deb");
        if (c.tampered || c.signatureMissing) {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name << ": an unverified package is deleted";
            EXPECT_TRUE(setup.questions.empty()) << c.name;
            EXPECT_TRUE(setup.files.empty()) << c.name;
            EXPECT_TRUE(setup.log.has(c.tampered ? "Error Updater:The package failed its signature check"
                                                 : "Error Updater:Error from web server404"))
                << c.name;
            continue;
        }
        EXPECT_EQ(setup.questions,
                  (std::vector<std::string>{"The update is ready for installation. Do you want to "
                                            "install it now? [Install]"}));
        EXPECT_EQ(setup.files, (std::vector<std::string>{path}));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(readWholeFile(path), package);
        EXPECT_EQ(setup.quits, 0) << "the quit waits for the next idle step";
        updater->idle();
        EXPECT_EQ(setup.quits, 1);
    }
}

TEST(ApplicationUpdaterTest, WithoutAPublisherKeyTheDownloadPageOpens)
{
    UpdaterSetup setup;
    std::unique_ptr<ApplicationUpdater> updater = setup.make(0);
    updater->startInstallerDownload();
    EXPECT_TRUE(setup.pages.empty()) << "no release offered";
    giveList(*updater,
             "<release><version>3.3</version><url>https://d.example/pelrano_3.3.deb</url></release>");
    updater->startInstallerDownload();
    EXPECT_FALSE(updater->downloading());
    EXPECT_EQ(setup.pages, (std::vector<std::string>{"https://d.example/pelrano_3.3.deb"}));
    EXPECT_TRUE(setup.log.has("Updater: no publisher key"));

    giveList(*updater,
             "<release><version>3.3</version><url>http://d.example/pelrano_3.3.deb</url></release>");
    updater->openUpdatePage();
    EXPECT_EQ(setup.pages.size(), 1u) << "a plain http address is not opened";

    setup.flags = PreferencesFlag::autoDownloadUpdate;
    writeWholeFile(setup.folder.file("UpdateKey"), "not used");
    setup.offers.clear();
    giveList(*updater,
             "<release><version>3.3</version><url>http://d.example/pelrano_3.3.deb</url></release>");
    EXPECT_TRUE(setup.offers.empty()) << "with autoDownloadUpdate the download starts instead of the dialog";
    EXPECT_FALSE(updater->downloading()) << "an http package is never fetched";
}

} // namespace
} // namespace pelrano::test
