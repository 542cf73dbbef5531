#include <gtest/gtest.h>

#include "settings/preferences.h"
#include "support/settings_fixture.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(SystemProxy, ParsesSettings)
{
    const struct {
        const char* setting;
        int result;
        const char* host;
        int port;
    } cases[] = {
        {"proxy1:8080", 1, "proxy1", 8080},
        {"proxy1", 1, "proxy1", 0},
        {"http=proxy1:80;https=proxy2:443", 1, "http=proxy1", 80},
        {"http://proxy.lan:3128/", 1, "proxy.lan", 3128},
        {"http://user:secret@proxy.lan:3128", 1, "proxy.lan", 3128},
        {"https://[::1]:8888", 1, "::1", 8888},
        {"proxy1: 81x", 1, "proxy1", 81},
        {"proxy1:port", 1, "proxy1", 0},
        {"a:1:2", 1, "a", 1},
        {"", 0, "untouched", 7},
    };
    for (const auto& c : cases) {
        UString host("untouched");
        int port = 7;
        EXPECT_EQ(parseProxySetting(UString(c.setting), host, port), c.result) << c.setting;
        EXPECT_EQ(utf8(host), c.host) << c.setting;
        EXPECT_EQ(port, c.port) << c.setting;
    }
}

TEST(SystemProxy, LowerCaseVariableFirstAndNoneGivesZero)
{
    {
        test::ScopedEnv lower("http_proxy", "http://first:1");
        test::ScopedEnv upper("HTTP_PROXY", "second:2");
        UString host;
        int port = 0;
        EXPECT_EQ(Preferences::getSystemProxy(host, port), 1);
        EXPECT_EQ(utf8(host), "first");
        EXPECT_EQ(port, 1);
    }
    {
        test::ScopedEnv lower("http_proxy", "");
        test::ScopedEnv upper("HTTP_PROXY", "second:2");
        UString host;
        int port = 0;
        EXPECT_EQ(Preferences::getSystemProxy(host, port), 1);
        EXPECT_EQ(utf8(host), "second");
    }
    test::ScopedEnv lower("http_proxy", nullptr);
    test::ScopedEnv upper("HTTP_PROXY", nullptr);
    UString host("kept");
    int port = 5;
    EXPECT_EQ(Preferences::getSystemProxy(host, port), 0);
    EXPECT_EQ(utf8(host), "kept");
    EXPECT_EQ(port, 5);
}

} // namespace
} // namespace pelrano
