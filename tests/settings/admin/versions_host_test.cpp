// The download host of the version rules: which texts name a host, and what the settings folder's
// file gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/code_page.h"
#include "settings/admin/versions_host.h"
#include "support/log_capture.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(VersionsHostTest, AHostIsANameOrAddressWithAnOptionalPort)
{
    const std::pair<const char*, bool> cases[] = {
        {"downloads.example.com", true},
        {"localhost:8443", true},
        {"127.0.0.1:443", true},
        {"[::1]:8443", true},
        {"[::1]", true},
        {"host:65535", true},
        {"", false},
        {"host:", false},
        {"host:0", false},
        {"host:65536", false},
        {"host:12a", false},
        {"https://host", false},
        {"host/path", false},
        {"host?x=1", false},
        {"user@host", false},
        {"host name", false},
        {".host", false},
        {"[::1", false},
        {"[not-an-address]:443", false},
        {"::1", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(isValidVersionsHost(text), valid) << text;
}

TEST(VersionsHostTest, TheFirstLineOfTheSettingsFolderFileNamesTheHost)
{
    const struct {
        const char* content; // null: no file
        const char* host;
        bool logged;
    } cases[] = {
        {nullptr, "", false},
        {"", "", false},
        {"  \r\n", "", false},
        {"  downloads.example.com \r\nignored\n", "downloads.example.com", false},
        {"localhost:8443", "localhost:8443", false},
        {"https://downloads.example.com/", "", true},
    };
    for (const auto& row : cases) {
        test::TempFolder folder;
        if (row.content != nullptr)
            test::writeWholeFile(folder.file(kVersionsHostFileName), row.content);
        const test::LogCapture log;
        EXPECT_EQ(std::string(readVersionsHost(UString(folder.path().c_str())).toMultiByte(kCodePageUTF8)),
                  row.host)
            << (row.content != nullptr ? row.content : "(no file)");
        EXPECT_EQ(!log.lines().empty(), row.logged);
    }
}

} // namespace
} // namespace pelrano
