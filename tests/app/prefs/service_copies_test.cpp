// The service's copies of the user's cover pages and templates: nothing copied without a
// source, nothing of the service's overwritten, its folder made when missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/prefs/service_copies.h"
#include "support/log_capture.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

namespace fs = std::filesystem;

class ServiceCopiesTest : public ::testing::Test {
protected:
    std::string data() const { return folder.path() + "/data"; }
    std::string service() const { return folder.path() + "/service/"; }
    void copyBoth() const
    {
        copyFoldersForService(data(), [this] { return service(); });
    }
    void put(const std::string& path, const std::string& text) const
    {
        fs::create_directories(fs::path(path).parent_path());
        test::writeWholeFile(path, text);
    }

    test::TempFolder folder;
};

TEST_F(ServiceCopiesTest, OnlyTheTemplatesGoWhenThereAreNoCoverPagesAndTheFolderIsMade)
{
    put(data() + "/Templates/card.txt", "user card");
    put(data() + "/Templates/lists/list.txt", "user list");
    copyBoth();
    EXPECT_EQ(test::readWholeFile(service() + "Templates/card.txt"), "user card");
    EXPECT_EQ(test::readWholeFile(service() + "Templates/lists/list.txt"), "user list");
    EXPECT_FALSE(fs::exists(service() + "Cover Pages"));
}

TEST_F(ServiceCopiesTest, TheServicesOwnFilesStayAndTheMissingOnesAreAdded)
{
    put(data() + "/Cover Pages/fax.txt", "user fax");
    put(data() + "/Templates/card.txt", "user card");
    put(data() + "/Templates/new.txt", "user new");
    put(service() + "Templates/card.txt", "service card");
    copyBoth();
    EXPECT_EQ(test::readWholeFile(service() + "Templates/card.txt"), "service card");
    EXPECT_EQ(test::readWholeFile(service() + "Templates/new.txt"), "user new");
    EXPECT_EQ(test::readWholeFile(service() + "Cover Pages/fax.txt"), "user fax");
    // Again, as after turning the service off and on: nothing changes.
    put(data() + "/Templates/new.txt", "user newer");
    copyBoth();
    EXPECT_EQ(test::readWholeFile(service() + "Templates/new.txt"), "user new");
}

TEST_F(ServiceCopiesTest, AFailedCopyIsLoggedAndTheNextFolderStillGoes)
{
    put(data() + "/Cover Pages/fax.txt", "user fax");
    put(data() + "/Templates/card.txt", "user card");
    // A file where the cover pages' folder should be: that copy fails.
    put(service() + "Cover Pages", "in the way");
    test::LogCapture log;
    copyBoth();
    EXPECT_EQ(log.count("Copying for the service failed: " + service() + "Cover Pages"), 1u);
    EXPECT_EQ(test::readWholeFile(service() + "Templates/card.txt"), "user card");
    // No service folder at all: nothing is tried.
    copyFoldersForService(data(), [] { return std::string(); });
}

} // namespace
} // namespace pelrano
