/*
 * Checks three steps from a page's HTML to full addresses: collecting attribute values from tags,
 * cutting an address down to its base folder, and joining links to a base. Each test runs a table
 * of inputs with written results, and the steps are tested apart, so no result of one feeds
 * another. The expected strings record the exact behaviour of a plain text scan, including places
 * where it differs from a full HTML or URL parser.
 */
#include "core/parsers/html_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/text_helpers.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

using test::texts;

// The default limit lies far above the number of tags in the rows, so it matters only to the test
// that passes its own.
std::vector<std::string> found(const char* html, const char* tag, const char* attribute,
                               std::int32_t max = 1000)
{
    StringList out;
    findTagAttributes(out, UString(html), tag, attribute, max);
    return texts(out);
}

using Strings = std::vector<std::string>;

// The tag name must match whole, so a search for the a tag passes over area and abbr. The
// attribute name may be the tail of a longer one, so data-src answers for src. An unquoted value
// ends at a comma or semicolon, an unclosed quote yields nothing, and an empty quoted value still
// counts as found. Tags inside comments and scripts are read like others.
TEST(HTMLLinks, FindTagAttributesReadsEveryQuotingForm)
{
    struct Row {
        const char* html;
        const char* tag;
        const char* attribute;
        Strings values;
    };
    const Row rows[] = {
        {"<IMG SRC='x.png'>", "<img", "src", {"x.png"}},
        {"<img data-src='y.png' src='z.png'>", "<img", "src", {"y.png"}},
        {"<img src=\"a b.png\"><img src=c.png alt=x><img src = d.png>",
         "<img",
         "src",
         {"a b.png", "c.png", "d.png"}},
        {"<img src=e.png,f><img src=g;h>", "<img", "src", {"e.png", "g"}},
        {"<td background='t.gif'>", "<td", "background", {"t.gif"}},
        // The first "background" is no attribute; the search goes on after the next "=", which
        // lies behind the second one.
        {"<td style='background: red' background='t.gif'>", "<td", "background", {}},
        {"<area href='m.html'><abbr>", "<a", "href", {"m.html"}},
        {"<iframe src='f.html'><frameset><frame src='g.html'>", "<frame", "src", {"g.html"}},
        {"<img src=''>", "<img", "src", {""}},
        {"<img src='open", "<img", "src", {}},
        {"<img alt=1><img src=1.png>", "<img", "src", {"1.png"}},
        {"<!-- <img src='c.png'> --><script>'<img src=s.png>'</script>", "<img", "src", {"c.png", "s.png"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(found(row.html, row.tag, row.attribute), row.values) << row.html;
}

TEST(HTMLLinks, OccurrencesWithoutTheAttributeCountAgainstTheLimit)
{
    // With a limit of 2 the image without src uses up the first place and src=a the second, so
    // src=b is never reached.
    EXPECT_EQ(found("<img alt=1><img src=a><img src=b>", "<img", "src", 2), Strings({"a"}));
    EXPECT_EQ(found("<img src=a><img src=b>", "<img", "src", 0), Strings());
}

// The base keeps everything through the last slash of the path. The query is left out before that
// slash is sought, so the one in "?q=a/b" does not count, and a bare host or an empty address
// gains a slash.
TEST(HTMLLinks, MakeBaseURLKeepsTheFolder)
{
    const std::pair<const char*, const char*> rows[] = {
        {"http://host/dir/page.html?x=1", "http://host/dir/"},
        {"http://host", "http://host/"},
        {"http://host/", "http://host/"},
        {"http://host/dir/", "http://host/dir/"},
        {"/pics/index.html", "/pics/"},
        {"/", "/"},
        {"", "/"},
        {"http://host?q=a/b", "http://host/"},
    };
    for (const auto& [address, base] : rows) {
        UString out;
        makeBaseURL(out, address);
        EXPECT_EQ(utf8Of(out), base) << address;
    }
}

// A leading slash resolves against the host, and two slashes replace the host but keep the scheme.
// Each ".." takes one folder away until the host is reached: from /dir/, "../../up.jpg" uses up
// dir and leaves the second ".." in the result. A base ending in an index page loses that file
// name first, and an empty base leaves the link unchanged. A mailto link is joined like a relative
// path.
TEST(HTMLLinks, ResolveLinksAgainstABase)
{
    const struct {
        const char* base;
        const char* link;
        const char* resolved;
    } rows[] = {
        {"http://host/dir/", "img/a.jpg", "http://host/dir/img/a.jpg"},
        {"http://host/dir/", "/top.jpg", "http://host/top.jpg"},
        {"http://host/dir/", "../up.jpg", "http://host/up.jpg"},
        {"http://host/dir/", "../../up.jpg", "http://host/../up.jpg"},
        {"http://host/dir/", "//img/b.jpg", "http://img/b.jpg"},
        {"http://host/dir/", "HTTPS://host/c.jpg", "HTTPS://host/c.jpg"},
        {"http://host/dir/", "", "http://host/dir/"},
        {"http://host/dir/", "#top", "http://host/dir/#top"},
        {"http://host/dir/", "mailto:a@b", "http://host/dir/mailto:a@b"},
        {"http://host/docs/index.htm", "a.jpg", "http://host/docs/a.jpg"},
        {"http://host/docs/INDEX.HTML", "a.jpg", "http://host/docs/a.jpg"},
        {"http://host", "a.jpg", "http://host/a.jpg"},
        {"", "a.jpg", "a.jpg"},
    };
    for (const auto& row : rows) {
        StringList links;
        links.append(row.link);
        // The list is rewritten in place, so the resolved link replaces the one appended above.
        resolveLinks(links, row.base);
        EXPECT_EQ(texts(links), Strings({row.resolved})) << row.base << " + " << row.link;
    }
}

} // namespace
} // namespace pelrano
