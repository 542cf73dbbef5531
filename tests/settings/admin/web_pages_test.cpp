// The maker's web pages read from the settings folder: the host and the pages, each valid or
// refused (and then empty).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "settings/admin/web_pages.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(WebPagesTest, HostAndPagesAreReadAndBadOnesRefused)
{
    const struct {
        std::string host;
        std::string page;
        std::string readHost;
        std::string readPage;
    } cases[] = {
        {"", "", "", ""},
        {"maker.example", "https://news.example/p", "maker.example", "https://news.example/p"},
        {"  localhost:8443 \r", " http://127.0.0.1:8080/x ", "localhost:8443", "http://127.0.0.1:8080/x"},
        {"bad host", "javascript:alert(1)", "", ""},
        {"maker.example:99999", "file:///etc/passwd", "", ""},
        {"[::1]:443", "https://a.example/with space", "[::1]:443", ""},
    };
    for (const auto& c : cases) {
        const test::TempFolder dir;
        const std::string folder = dir.path();
        if (!c.host.empty())
            std::ofstream(folder + "/WebHost") << c.host << "\nignored\n";
        if (!c.page.empty()) {
            for (const char* name : {"NewsServicePage", "ProductPage", "DnsSdHelpPage"})
                std::ofstream(folder + "/" + name) << c.page << "\n";
        }
        const WebPages pages = readWebPages(UString(folder.c_str()));
        EXPECT_EQ(utf8Of(pages.host), c.readHost) << c.host;
        EXPECT_EQ(pages.newsServicePage, c.readPage) << c.page;
        EXPECT_EQ(pages.productPage, c.readPage) << c.page;
        EXPECT_EQ(pages.dnsSdHelpPage, c.readPage) << c.page;
        EXPECT_EQ(pages.onHost("/a"), c.readHost.empty() ? "" : "https://" + c.readHost + "/a");
    }
}

} // namespace
} // namespace pelrano
