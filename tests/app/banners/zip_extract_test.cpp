// Unpacking zip archives made by Python's zipfile: what is written, the failures' codes, and that
// nothing lands outside the destination.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "app/banners/zip_extract.h"
#include "core/text/app_exception.h"
#include "support/test_files.h"
#include "tests/app/banners/banner_fixtures.h"

namespace pelrano {
namespace {

using test::readWholeFile;

class ZipExtractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(test::bannerFixtures().empty()) << "the fixtures could not be made";
        ::mkdir(destination().c_str(), 0700);
    }
    std::string destination() const { return m_root.file("dest"); }
    std::string out(const std::string& name) const { return destination() + "/" + name; }
    static UString fixture(const std::string& name)
    {
        return UString((test::bannerFixtures() + "/" + name).c_str());
    }
    // Extracts and answers the code text of the failure, or "" when none.
    std::string extract(const std::string& archive, const ZipLimits& limits = {})
    {
        try {
            extractZipToFolder(UString(destination().c_str()), fixture(archive), nullptr, limits);
        } catch (const AppException& e) {
            m_message = utf8Of(e.message);
            return utf8Of(e.codeText);
        }
        return "";
    }
    // Everything in the test's root folder but the destination's own files.
    std::vector<std::string> rootNames() const { return m_root.names(); }

    test::TempFolder m_root;
    std::string m_message;
};

TEST_F(ZipExtractTest, FilesAndFoldersLandWithTheirPathsAndContent)
{
    EXPECT_EQ(extract("top.zip"), "");
    EXPECT_EQ(readWholeFile(out("one.txt")), "first file\n");
    EXPECT_EQ(readWholeFile(out("two.txt")), "second\n");

    EXPECT_EQ(extract("folder.zip"), "");
    EXPECT_EQ(readWholeFile(out("dir/a.txt")), "in a folder\n");

    // No folder entries: the files make their folders; "\" separates too; a folder entry two
    // levels deep makes both.
    EXPECT_EQ(extract("nested.zip"), "");
    EXPECT_EQ(readWholeFile(out("a/b/c.txt")), "two levels\n");
    EXPECT_EQ(readWholeFile(out("a/d.txt")), "one level\n");
    EXPECT_EQ(readWholeFile(out("x/y.txt")), "backslash\n");
    struct stat info {};
    EXPECT_EQ(::stat(out("e/f").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // An archive without entries writes nothing and raises nothing.
    EXPECT_EQ(extract("empty.zip"), "");
}

TEST_F(ZipExtractTest, FilesAreOverwrittenPrivateAndCarryTheEntryTime)
{
    test::writeWholeFile(out("one.txt"), "an older and longer text that goes");
    test::writeWholeFile(out("other.txt"), "stays");
    EXPECT_EQ(extract("top.zip"), "");
    EXPECT_EQ(readWholeFile(out("one.txt")), "first file\n");
    EXPECT_EQ(readWholeFile(out("other.txt")), "stays");

    struct stat info {};
    ASSERT_EQ(::stat(out("two.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    std::tm local{};
    local.tm_year = 2020 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 17;
    local.tm_hour = 10;
    local.tm_min = 20;
    local.tm_sec = 30;
    local.tm_isdst = -1;
    EXPECT_EQ(info.st_mtim.tv_sec, std::mktime(&local));
}

TEST_F(ZipExtractTest, DamagedDataRaisesItsCodeAndKeepsWhatCameBefore)
{
    // A stored entry's damage shows only in its CRC, at the entry's close.
    EXPECT_EQ(extract("stored_damaged.zip"), "145");
    EXPECT_NE(m_message.find("unzCloseCurrentFile"), std::string::npos) << m_message;

    EXPECT_EQ(extract("bad_deflate.zip"), "147");
    EXPECT_EQ(m_message, "Password required or data corrupted");
    EXPECT_EQ(readWholeFile(out("ok1.txt")), "one\n");
    EXPECT_EQ(readWholeFile(out("ok2.txt")), "two\n");
    EXPECT_FALSE(test::fileExists(out("later.txt")));

    EXPECT_EQ(extract("not_a_zip.zip"), "145");
    EXPECT_EQ(m_message, "Error opening zip archive");
    EXPECT_EQ(extract("no_such.zip"), "145");
}

TEST_F(ZipExtractTest, NamesThatLeaveTheFolderAreRefusedBeforeAnythingIsWritten)
{
    const char* cases[] = {"dotdot.zip", "absolute.zip", "backslash_absolute.zip", "drive.zip",
                           "long.zip",   "control.zip",  "backslash_dotdot.zip",   "inner_dotdot.zip"};
    for (const char* archive : cases) {
        SCOPED_TRACE(archive);
        EXPECT_EQ(extract(archive), "145");
        EXPECT_EQ(readWholeFile(out("fine.txt")), "before\n");
        EXPECT_EQ(rootNames(), std::vector<std::string>{"dest"});
        EXPECT_FALSE(test::fileExists("/x"));
        EXPECT_FALSE(test::fileExists(out("C:x")));
        ::unlink(out("fine.txt").c_str());
    }
}

TEST_F(ZipExtractTest, ALinkInTheDestinationIsNotFollowed)
{
    ::mkdir(m_root.file("outside").c_str(), 0700);
    ASSERT_EQ(::symlink(m_root.file("outside").c_str(), out("link").c_str()), 0);
    EXPECT_EQ(extract("through_link.zip"), "109");
    EXPECT_FALSE(test::fileExists(m_root.file("outside/escaped.txt")));
}

TEST_F(ZipExtractTest, TheCapsOnEntriesAndUnpackedBytesHold)
{
    ZipLimits entries;
    entries.maxEntries = 3;
    EXPECT_EQ(extract("four_entries.zip", entries), "145");
    EXPECT_FALSE(test::fileExists(out("0.txt"))) << "a trusted count is checked before the first entry";
    entries.maxEntries = 4;
    EXPECT_EQ(extract("four_entries.zip", entries), "");

    ZipLimits bytes;
    bytes.maxUnpackedBytes = 4999;
    EXPECT_EQ(extract("big.zip", bytes), "145");
    bytes.maxUnpackedBytes = 5000;
    EXPECT_EQ(extract("big.zip", bytes), "");
    EXPECT_EQ(test::fileSize(out("big.bin")), 5000);
}

} // namespace
} // namespace pelrano
