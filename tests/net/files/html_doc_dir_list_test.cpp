/*
 * Feeds small HTML pages to HTMLDocDirList and compares the links it collects, both as written in
 * the page and resolved against a base address. The base comes from the page's own address unless
 * a base tag replaces it. A second parse on the same object must start from empty lists.
 */
#include "net/files/html_doc_dir_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/support/text_helpers.h"

namespace pelrano {
namespace {

using test::texts;

using Strings = std::vector<std::string>;

TEST(HTMLDocDirList, CollectsEveryKindOfReferenceResolved)
{
    HTMLDocDirList page("http://host/dir/page.html?x=1");
    const std::string html =
        "<html><head><link href='s.css'><script src=\"/j.js\"></script></head>"
        "<body><table background=bg.gif><tr><td background='t.gif'>"
        "<img src='img/a.jpg'><img src='../up.jpg'><img src='img/a.jpg'></td></tr></table>"
        "<a href='sub/'>s</a><area href='m.html'><a href='mailto:x@y'>m</a>"
        "<frameset><frame src='f.html'></frameset><iframe src='i.html'></iframe></body></html>";
    DataBuffer data;
    data.appendBytes(html.data(), static_cast<std::int64_t>(html.size()));
    page.parse(data);
    EXPECT_EQ(utf8Of(page.baseURL()), "http://host/dir/");
    // Grouped by kind of tag rather than by place in the page: img first, then td, then table. The
    // repeated picture stays listed twice.
    EXPECT_EQ(texts(page.rawImageLinks()),
              Strings({"img/a.jpg", "../up.jpg", "img/a.jpg", "t.gif", "bg.gif"}));
    EXPECT_EQ(texts(page.imageLinks()),
              Strings({"http://host/dir/img/a.jpg", "http://host/up.jpg", "http://host/dir/img/a.jpg",
                       "http://host/dir/t.gif", "http://host/dir/bg.gif"}));
    EXPECT_EQ(texts(page.pageLinks()),
              Strings({"http://host/dir/sub/", "http://host/dir/m.html", "http://host/dir/mailto:x@y"}));
    EXPECT_EQ(texts(page.resourceLinks()), Strings({"http://host/dir/s.css", "http://host/j.js"}));
    // Only the frame tag counts here; the iframe's i.html is absent from the list.
    EXPECT_EQ(texts(page.rawFrameLinks()), Strings({"f.html"}));
    EXPECT_EQ(texts(page.frameLinks()), Strings({"http://host/dir/f.html"}));
}

TEST(HTMLDocDirList, TheFirstBaseTagWinsAsWritten)
{
    HTMLDocDirList page("/ignored/page.html");
    page.parseText("<base href='http://host/docs/index.htm'><base href='http://other/'><img src='a.jpg'>");
    // The base keeps its file name, yet a.jpg resolves beside index.htm and not below it.
    EXPECT_EQ(utf8Of(page.baseURL()), "http://host/docs/index.htm");
    EXPECT_EQ(texts(page.imageLinks()), Strings({"http://host/docs/a.jpg"}));
}

TEST(HTMLDocDirList, ParsingAgainReplacesEverything)
{
    HTMLDocDirList page("http://host");
    page.parseText("<img src='a.png'><a href='b.html'><link href='c.css'><frame src='d.html'>");
    // A bare host gains the closing slash that relative links need.
    EXPECT_EQ(utf8Of(page.baseURL()), "http://host/");
    page.parseText("<p>nothing</p>");
    // Each list held one entry after the first parse, apart from none being left over now, in both
    // raw and resolved form.
    for (const StringList* list :
         {&page.imageLinks(), &page.rawImageLinks(), &page.pageLinks(), &page.rawPageLinks(),
          &page.resourceLinks(), &page.rawResourceLinks(), &page.frameLinks(), &page.rawFrameLinks()})
        EXPECT_EQ(list->count(), 0);
}

} // namespace
} // namespace pelrano
