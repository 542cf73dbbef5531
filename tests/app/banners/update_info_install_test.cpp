// Installing banner archives (the built-in one, unpacked and downloaded ones) and the download's
// schedule, against archives made with Python's zipfile and a TLS peer on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/document_commands.h"
#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "net/support/tls_peer.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "tests/app/banners/banner_fixtures.h"
#include "tests/app/banners/update_info_test_support.h"

namespace pelrano {
namespace {

class UpdateInfoInstallTest : public ::testing::Test, public test::BannerManagerFixture {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(test::bannerFixtures().empty()) << "the fixtures could not be made";
    }
    static DataBuffer archive(const std::string& name)
    {
        DataBuffer bytes;
        EXPECT_TRUE(bytes.loadFromFile(UString((test::bannerFixtures() + "/" + name).c_str())));
        return bytes;
    }
    // The banner directory's entries, sorted.
    std::vector<std::string> entries() const { return folder.names(); }
    std::vector<std::string> contentNames() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(contentFolder(), error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Installs the fixture; "raised <code>" when it raised.
    std::string install(UpdateInfoManager& manager, const std::string& name, bool fromDownload)
    {
        DataBuffer bytes = archive(name);
        try {
            return manager.installArchive(bytes, fromDownload) ? "installed" : "refused";
        } catch (const AppException& e) {
            return "raised " + utf8Of(e.codeText);
        }
    }
};

TEST_F(UpdateInfoInstallTest, AnEmptyFolderGetsTheBuiltInArchiveAndShowsASheet)
{
    settings.nextInfoDownloadTime = 12345;
    UpdateInfoManager manager(services());
    manager.startBanners();
    EXPECT_TRUE(logLines.empty()) << logLines.front();
    ASSERT_EQ(manager.sheets().size(), 6U);
    EXPECT_TRUE(manager.randomOrder());
    for (const UpdateInfoSheet& sheet : manager.sheets())
        EXPECT_EQ(sheet.duration, 15);
    EXPECT_EQ(settings.nextInfoDownloadTime, 0) << "the first idle pass downloads";
    ASSERT_EQ(banners.size(), 1U);
    EXPECT_TRUE(DocumentCommands::isHostPagePath(banners[0].first)) << banners[0].first;
    EXPECT_EQ(contentNames(), (std::vector<std::string>{"clip.png", "config.xml", "contact.png", "notes.png",
                                                        "print.png", "printhd.png"}));
    EXPECT_EQ(entries(), std::vector<std::string>{"content"}) << "no temporary folder or zip stays";

    // A later start loads what is installed and keeps the stored download time.
    settings.nextInfoDownloadTime = 777;
    UpdateInfoManager again(services());
    again.startBanners();
    EXPECT_EQ(again.sheets().size(), 6U);
    EXPECT_EQ(settings.nextInfoDownloadTime, 777);
}

TEST_F(UpdateInfoInstallTest, AServiceStartInstallsTheBuiltInArchiveAtTheFirstIdlePass)
{
    settings.nextInfoDownloadTime = 12345;
    UpdateInfoManager manager(services());
    manager.startBannersAtFirstIdle();
    EXPECT_TRUE(contentNames().empty()) << "nothing is unpacked before the first idle pass";
    EXPECT_TRUE(manager.sheets().empty());
    EXPECT_TRUE(banners.empty());
    EXPECT_EQ(settings.nextInfoDownloadTime, 12345);

    manager.idle();
    EXPECT_TRUE(logLines.empty()) << logLines.front();
    EXPECT_EQ(manager.sheets().size(), 6U);
    EXPECT_EQ(banners.size(), 1U);
    EXPECT_EQ(contentNames(), (std::vector<std::string>{"clip.png", "config.xml", "contact.png", "notes.png",
                                                        "print.png", "printhd.png"}));
    EXPECT_EQ(entries(), std::vector<std::string>{"content"});

    // Only the first pass starts them: the next one shows no other sheet before its time.
    manager.idle();
    EXPECT_EQ(banners.size(), 1U);
    EXPECT_EQ(manager.sheets().size(), 6U);
}

TEST_F(UpdateInfoInstallTest, AValidArchiveReplacesTheContentWhole)
{
    UpdateInfoManager manager(services());
    manager.startBanners();
    monotonic += 3;
    EXPECT_EQ(install(manager, "two_sheets.zip", true), "installed");
    ASSERT_EQ(manager.sheets().size(), 2U);
    EXPECT_FALSE(manager.randomOrder());
    EXPECT_EQ(contentNames(), (std::vector<std::string>{"blue.png", "config.xml", "red.png"}));
    EXPECT_EQ(entries(), std::vector<std::string>{"content"});
    EXPECT_EQ(settings.nextInfoDownloadTime, wall + 604800);
    EXPECT_EQ(manager.nextSheetTime(), monotonic) << "the next idle pass shows a sheet of the new set";
    manager.idle();
    EXPECT_EQ(banners.back().second, picture("red.png"));

    // At the top already, and with folders before and after the one that holds config.xml.
    EXPECT_EQ(install(manager, "two_sheets_top.zip", false), "installed");
    EXPECT_EQ(install(manager, "three_folders.zip", false), "installed");
    EXPECT_EQ(contentNames(), (std::vector<std::string>{"blue.png", "config.xml", "red.png", "zzz"}));
}

TEST_F(UpdateInfoInstallTest, AnUnusableArchiveLeavesTheOldContent)
{
    UpdateInfoManager manager(services());
    manager.startBanners();
    settings.nextInfoDownloadTime = 5;
    const struct {
        const char* archive;
        const char* result;
    } cases[] = {
        {"no_config.zip", "refused"},       {"missing_picture.zip", "refused"},
        {"digest_mismatch.zip", "refused"}, {"version2.zip", "refused"},
        {"equal_names.zip", "refused"},     {"slip.zip", "raised 145"},
        {"not_a_zip.zip", "raised 145"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.archive);
        EXPECT_EQ(install(manager, row.archive, true), row.result);
        EXPECT_EQ(manager.sheets().size(), 6U);
        EXPECT_EQ(contentNames().size(), 6U);
        EXPECT_FALSE(test::fileExists(folder.file("slipped.txt")));
        EXPECT_FALSE(test::fileExists(folder.file("../slipped.txt")));
        EXPECT_EQ(settings.nextInfoDownloadTime, 5);
    }
}

TEST_F(UpdateInfoInstallTest, AnswersOfTheDownloadSetTheNextAttempt)
{
    UpdateInfoManager manager(services());
    manager.startBanners();
    const struct {
        const char* status;
        std::string body;
        double next; // after wall
        std::size_t sheets;
    } cases[] = {
        {"500", std::string(200, 'x'), 3600, 6},
        {"200", std::string(100, 'x'), 3600, 6},
        {"200", std::string(101, 'x'), 86400, 6},
        {"200", test::readWholeFile(test::bannerFixtures() + "/digest_mismatch.zip"), 86400, 6},
        {"200", test::readWholeFile(test::bannerFixtures() + "/two_sheets.zip"), 604800, 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.status) + " " + std::to_string(row.body.size()));
        settings.nextInfoDownloadTime = wall + 3600;
        DataBuffer body;
        body.appendBytes(row.body.data(), static_cast<std::int64_t>(row.body.size()));
        manager.archiveReceived(UString(row.status), body);
        EXPECT_EQ(settings.nextInfoDownloadTime, wall + row.next);
        EXPECT_EQ(manager.sheets().size(), row.sheets);
    }
}

// The download over HTTPS: a TLS peer on loopback, trusted through the test authority.
class UpdateInfoDownloadTest : public UpdateInfoInstallTest {
protected:
    std::unique_ptr<UpdateInfoManager> make(int port)
    {
        UpdateInfoManager::Services s = services();
        s.loop = &loop;
        s.webHost = UString(("localhost:" + std::to_string(port)).c_str());
        s.maxDownloadBytes = maxBytes;
        return std::make_unique<UpdateInfoManager>(std::move(s));
    }
    static std::string reply(const std::string& status, const std::string& body,
                             const std::string& extra = "")
    {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
               "\r\n" + body;
    }
    EventLoop loop;
    test::TrustScope trust{test::testCertificates().caFile};
    std::int64_t maxBytes = std::int64_t{8} << 20;
};

TEST_F(UpdateInfoDownloadTest, TheIdlePassFetchesTheArchiveOnceAndInstallsIt)
{
    ASSERT_TRUE(test::testCertificates().ok);
    test::TlsPeer peer(reply("200 OK", test::readWholeFile(test::bannerFixtures() + "/two_sheets.zip")), 1);
    auto manager = make(peer.port());
    manager->startBanners();
    ASSERT_EQ(settings.nextInfoDownloadTime, 0);
    // Due only once its time has passed, not at the time itself.
    settings.nextInfoDownloadTime = wall;
    manager->idle();
    EXPECT_EQ(manager->activeUpdateInfoDownload(), nullptr);
    wall += 0.5;
    manager->idle();
    ASSERT_NE(manager->activeUpdateInfoDownload(), nullptr);
    EXPECT_EQ(settings.nextInfoDownloadTime, wall + 3600);
    wall += 7200;
    manager->idle();
    EXPECT_EQ(settings.nextInfoDownloadTime, wall - 7200 + 3600) << "none starts while one runs";
    ASSERT_TRUE(test::stepUntil(loop, [&] { return manager->activeUpdateInfoDownload() == nullptr; }));
    peer.finish();
    ASSERT_EQ(peer.requests().size(), 1U);
    EXPECT_EQ(peer.requests()[0].rfind("GET /download/updateInfo.zip HTTP/1.1\r\n", 0), 0U)
        << peer.requests()[0];
    EXPECT_EQ(manager->sheets().size(), 2U);
    EXPECT_EQ(settings.nextInfoDownloadTime, wall + 604800);
    EXPECT_TRUE(logLines.empty());
}

TEST_F(UpdateInfoDownloadTest, RefusedAnswersInstallNothing)
{
    ASSERT_TRUE(test::testCertificates().ok);
    const std::string zip = test::readWholeFile(test::bannerFixtures() + "/two_sheets.zip");
    const struct {
        const char* name;
        std::string answer;
        std::int64_t maxBytes;
    } cases[] = {
        {"a redirect to http",
         reply("302 Found", "", "Location: http://localhost:1/download/updateInfo.zip\r\n"),
         std::int64_t{8} << 20},
        {"more than the cap", reply("200 OK", zip), static_cast<std::int64_t>(zip.size()) / 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        test::TlsPeer peer(row.answer, 1);
        maxBytes = row.maxBytes;
        settings.nextInfoDownloadTime = 0;
        auto manager = make(peer.port());
        manager->startBanners();
        manager->idle();
        ASSERT_TRUE(test::stepUntil(loop, [&] { return manager->activeUpdateInfoDownload() == nullptr; }));
        peer.finish();
        EXPECT_EQ(peer.requests().size(), 1U);
        EXPECT_EQ(manager->sheets().size(), 6U);
        EXPECT_EQ(settings.nextInfoDownloadTime, wall + 3600);
    }

    // Without a host nothing is fetched and nothing is scheduled.
    auto none = std::make_unique<UpdateInfoManager>(services());
    settings.nextInfoDownloadTime = 0;
    none->idle();
    EXPECT_EQ(none->activeUpdateInfoDownload(), nullptr);
    EXPECT_EQ(settings.nextInfoDownloadTime, 0);
}

} // namespace
} // namespace pelrano
