// The text that ends a banner config's digest: the settings folder's file, else the default.
#include <gtest/gtest.h>

#include <string>

#include "settings/admin/banner_digest.h"
#include "support/log_capture.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(BannerDigestTest, TheFirstLineNamesSevenPrintableCharactersElseTheDefaultServes)
{
    const struct {
        const char* content; // null: no file
        const char* text;
        bool logged;
    } cases[] = {
        {nullptr, "pelrano", false},
        {"", "pelrano", false},
        {" abcdefg \r\nx\n", "abcdefg", false},
        {"abcdef", "pelrano", true},
        {"abcdefgh", "pelrano", true},
        {"abc def", "pelrano", true},
        {"abc\x01"
         "def",
         "pelrano", true},
    };
    for (const auto& row : cases) {
        test::TempFolder folder;
        if (row.content != nullptr)
            test::writeWholeFile(folder.file(kBannerDigestFileName), row.content);
        const test::LogCapture log;
        EXPECT_EQ(readBannerDigest(UString(folder.path().c_str())), row.text)
            << (row.content != nullptr ? row.content : "(no file)");
        EXPECT_EQ(!log.lines().empty(), row.logged);
    }
}

} // namespace
} // namespace pelrano
