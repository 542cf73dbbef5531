#include "mail/oauth/desktop_oauth_browser.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/loop/framework_hooks.h"
#include "framework/support/recording_opener.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// Only an https sign-in address reaches the desktop's opener, and none in service mode.
TEST(DesktopOAuthBrowserTest, OpensHttpsAddressesOutsideServiceMode)
{
    test::TempFolder folder;
    test::RecordingOpener opener(folder.path());
    DesktopOAuthBrowser browser;
    const std::string address = "https://login.example/authorize?state=a%2Bb&login_hint=me%40example.test";
    const struct {
        const char* name;
        const char* address;
        bool serviceMode;
    } refused[] = {
        {"plain http", "http://login.example/authorize", false},
        {"a local file", "file:///etc/passwd", false},
        {"an option", "--help", false},
        {"service mode", address.c_str(), true},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        setServiceMode(row.serviceMode);
        EXPECT_FALSE(browser.openAddress(UString(row.address)));
    }
    setServiceMode(false);
    EXPECT_TRUE(browser.openAddress(UString(address.c_str())));
    EXPECT_EQ(opener.recorded(1), address + "|\n");
}

} // namespace
} // namespace pelrano
