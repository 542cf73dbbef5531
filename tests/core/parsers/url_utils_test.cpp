/*
 * Checks the URL helpers against exact expected results: splitting a URL, reading a query string
 * into a list, percent-encoding and decoding, host name checks, and finding e-mail addresses in
 * free text. The helpers write their results into objects passed in by the caller, and the tests
 * compare those, in places through the returned value. The address list tests go through
 * allAddresses(), which calls findEmailAddress() with the same position variable until it answers
 * false.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/lists/key_value_list.h"
#include "core/parsers/url_utils.h"
#include "core/support/text_helpers.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

using test::fromUtf8;
using test::utf8;

// One URL and the six results expected from it.
struct UrlCase {
    const char* url;
    const char* host;
    // Without a port in the URL this is 80, or 443 for https. A port that is empty or out of range
    // gives 0, not the default: "host:" and "host:99999" both expect 0.
    int port;
    const char* path;
    // The part after the "?", which path keeps as well.
    const char* query;
    // The path up to and including its last "/", or empty when that is just the root:
    // "/a/b.html?x=1" gives "/a/", but "/report.html" gives "". Slashes after the "?" do not
    // count, so "/a?b=/c/d" gives "" too.
    const char* folder;
    bool https;
};

TEST(UrlUtilsTest, ParseURLSplitsEveryPart)
{
    const UrlCase cases[] = {
        {"https://user:pw@example.com:8443/a/b.html?x=1", "example.com", 8443, "/a/b.html?x=1", "x=1", "/a/",
         true},
        {"example.com", "example.com", 80, "/", "", "", false},
        {"http://example.com/report.html", "example.com", 80, "/report.html", "", "", false},
        {"HTTPS://Example.com", "Example.com", 443, "/", "", "", true},
        {"http://example.com/", "example.com", 80, "/", "", "", false},
        {"http://example.com/dir/", "example.com", 80, "/dir/", "", "/dir/", false},
        {"http://example.com?q=2", "example.com", 80, "?q=2", "q=2", "", false},
        {"http://example.com/a?b=/c/d", "example.com", 80, "/a?b=/c/d", "b=/c/d", "", false},
        {"http:///example.com/x/y", "example.com", 80, "/x/y", "", "/x/", false},
        {"mailto:someone@example.com", "example.com", 80, "/", "", "", false},
        {"http://a@b@host.example:81/", "host.example", 81, "/", "", "", false},
        {"http://[::1]:8443/a/b", "::1", 8443, "/a/b", "", "/a/", false},
        {"http://[fe80::1]/", "fe80::1", 80, "/", "", "", false},
        {"http://host:99999/", "host", 0, "/", "", "", false},
        {"http://host:/", "host", 0, "/", "", "", false},
        {"", "", 80, "/", "", "", false},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        UString host, path, query, folder;
        // No row expects -5, so a call that leaves the port unset fails.
        int port = -5;
        bool https = false;
        parseURL(UString(c.url), host, port, path, query, folder, https);
        EXPECT_EQ(utf8(host), c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(utf8(path), c.path);
        EXPECT_EQ(utf8(query), c.query);
        EXPECT_EQ(utf8(folder), c.folder);
        EXPECT_EQ(https, c.https);
    }
}

TEST(UrlUtilsTest, ParseQueryString)
{
    KeyValueList list;
    // Nine pieces give five pairs: "=3" has no key and is dropped, as are the two empty pieces at
    // the end, and the second "a" replaces the first. The value of "d" stops at its second "=", so
    // "x%20y+z=w" becomes "x y z".
    parseQueryString(list, UString("a=1&b=&=3&a=2&c&d=x%20y+z=w&e=%C3%A9&&"));
    // Has to stop the test on a mismatch, because the loop below uses the list's count to index
    // the five expected rows.
    ASSERT_EQ(list.count(), 5);
    // A repeated key replaces the earlier pair and moves to the end.
    const char* expected[][2] = {{"b", ""}, {"a", "2"}, {"c", ""}, {"d", "x y z"}, {"e", "\xC3\xA9"}};
    for (std::int32_t i = 0; i < list.count(); ++i) {
        EXPECT_EQ(utf8(list.keyAt(i)), expected[i][0]);
        EXPECT_EQ(utf8(list.valueAt(i)), expected[i][1]);
    }
    // Keys are not decoded.
    KeyValueList raw;
    parseQueryString(raw, UString("a%20b=1"));
    ASSERT_EQ(raw.count(), 1);
    EXPECT_EQ(utf8(raw.keyAt(0)), "a%20b");
    KeyValueList none;
    parseQueryString(none, UString(""));
    EXPECT_EQ(none.count(), 0);
}

TEST(UrlUtilsTest, UrlEncodeKeepsOnlyLettersDigitsDotAndUnderscore)
{
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"a b", "a%20b"},
        {"Az09._", "Az09._"},
        {"~", "%7e"},
        {"-", "%2d"},
        {"a/b?c=d&e", "a%2fb%3fc%3dd%26e"},
        {"\xC3\xA9", "%c3%a9"}, // é as UTF-8 text
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UString out;
        EXPECT_EQ(utf8(urlEncode(out, UString(c.text))), c.encoded);
    }
    // The bytes are those of the text's own code page: é tagged 0 is the one byte E9.
    UString latin;
    latin.assignWide(u"\u00E9", 1);
    UString out;
    // The same character held as UTF-8 gives "%c3%a9" in the table above.
    EXPECT_EQ(utf8(urlEncode(out, latin)), "%e9");
}

TEST(UrlUtilsTest, UrlDecode)
{
    // "+" becomes a space, and neighbouring escapes are joined as UTF-8 bytes. An escape cut short
    // by the end of the text stays as written, as in "%4".
    const struct {
        const char* text;
        std::u16string decoded;
    } cases[] = {
        {"a+b%41", u"a bA"},   {"%c3%a9", u"\u00E9"},
        {"%C3%A9", u"\u00E9"}, {"100%", u"100%"},
        {"%4", u"%4"},         {"%", u"%"},
        {"%zz1", u"\u0000"}, // non-hex characters count as 0, and a 0 byte ends the text
        {"x%2", u"x%2"},       {"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UString out;
        urlDecode(out, UString(c.text));
        // The "%zz1" row compares with an empty text, since its 0 byte comes before the "1".
        EXPECT_EQ(out.text(), std::u16string(c.decoded.c_str()));
    }
    // Round trip of any text through the two.
    UString text("x y/\xE2\x82\xAC~"), encoded, decoded;
    EXPECT_EQ(urlDecode(decoded, urlEncode(encoded, text)).text(), text.text());
}

TEST(UrlUtilsTest, EscapeURLSpacesAndBrackets)
{
    UString out;
    EXPECT_EQ(utf8(escapeURLSpacesAndBrackets(out, UString("a b[1]"))), "a%20b%5B1%5D");
    // out still holds the previous result here, so an empty input must replace it, not append to
    // it.
    EXPECT_EQ(utf8(escapeURLSpacesAndBrackets(out, UString(""))), "");
}

TEST(UrlUtilsTest, IsValidHostName)
{
    for (const char* good : {"example.com", "a", "my-host_1.local", "192.168.0.1"})
        EXPECT_TRUE(isValidHostName(good)) << good;
    // A dot may not stand at either end, and characters beyond ASCII are refused.
    for (const char* bad : {"", ".example.com", "example.com.", "ex ample", "exa:mple", "h\xC3\xA9", "a/b"})
        EXPECT_FALSE(isValidHostName(bad)) << bad;
    EXPECT_FALSE(isValidHostName(nullptr));
}

struct Found {
    std::string address;
    // Where the search goes on after this address, not where the address begins.
    int position;
};

std::vector<Found> allAddresses(const char* text, bool allowLong = false)
{
    std::vector<Found> found;
    const UString t(text);
    int position = 0, start = 0, end = 0;
    // position is both input and output: each successful call moves it past the item just read.
    while (findEmailAddress(start, end, t, &position, allowLong)) {
        UString address;
        address.assignRange(t, start, end);
        found.push_back({utf8(address), position});
        // Ends the loop if position ever stops advancing; start and end are then not -1, so the
        // checks below fail.
        if (found.size() > 20)
            break;
    }
    // The call that finds nothing more sets both bounds to -1.
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    return found;
}

TEST(UrlUtilsTest, FindEmailAddressWalksARecipientList)
{
    const auto found = allAddresses("Ann Smith <ann@example.com>, \"Doe, John\" john.doe@example.org");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].address, "ann@example.com");
    EXPECT_EQ(found[0].position, 28); // after the comma
    EXPECT_EQ(found[1].address, "john.doe@example.org");

    // An address in angle brackets wins over an earlier "@" of its item.
    const auto angle = allAddresses("\"a@b.c\" x@y.example <real@example.com>");
    ASSERT_EQ(angle.size(), 1u);
    EXPECT_EQ(angle[0].address, "real@example.com");

    // A quoted comma does not end the item.
    const auto quoted = allAddresses("'x, y' <p@q.example>, r@s.example");
    ASSERT_EQ(quoted.size(), 2u);
    EXPECT_EQ(quoted[0].address, "p@q.example");
    EXPECT_EQ(quoted[1].address, "r@s.example");
}

TEST(UrlUtilsTest, FindEmailAddressRefusesMalformedAddresses)
{
    // The domain needs a "." inside it and no "." or "-" at either end; the local part may not be
    // empty or have a "." at either end.
    for (const char* text : {"user@localhost", "user.@example.com", ".user@example.com", "user@-example.com",
                             "user@example.com-", "user@.example.com", "user@example.", "@example.com",
                             "user@", "no address here", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(hasEmailAddress(UString(text), false));
    }
    // An apostrophe inside a local part is an ordinary character, although a pair of them can
    // protect a comma, as in "'x, y'".
    EXPECT_TRUE(hasEmailAddress(UString("o'neil+tag@mail.example.co.uk"), false));

    const std::string local80(80, 'a'), local81(81, 'a');
    // The local part may have 80 characters, or more when the last argument is true.
    EXPECT_TRUE(hasEmailAddress(UString((local80 + "@example.com").c_str()), false));
    EXPECT_FALSE(hasEmailAddress(UString((local81 + "@example.com").c_str()), false));
    EXPECT_TRUE(hasEmailAddress(UString((local81 + "@example.com").c_str()), true));
    // 254 characters at the most, even with long local parts allowed.
    const std::string local242(242, 'b');
    // 242 characters plus the 12 of "@example.com" make 254; one more "b" makes 255.
    EXPECT_TRUE(hasEmailAddress(UString((local242 + "@example.com").c_str()), true)); // 254
    EXPECT_FALSE(hasEmailAddress(UString((local242 + "b@example.com").c_str()), true));

    // Each candidate is judged by its own domain: after a long local part is refused, a later
    // candidate without a "." in its domain is refused too, and one with a good domain is taken.
    EXPECT_FALSE(hasEmailAddress(UString((local81 + "@example.com x@nodot").c_str()), false));
    // No comma separates the two candidates, so the search must go on within the item after
    // refusing the first.
    const auto later = allAddresses((local81 + "@example.com x@dot.example").c_str());
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].address, "x@dot.example");
}

TEST(UrlUtilsTest, FindEmailAddressWithoutPositionStartsAtZero)
{
    int start = 0, end = 0;
    EXPECT_TRUE(findEmailAddress(start, end, UString("to: a@b.example"), nullptr, false));
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 15);
}

} // namespace
} // namespace pelrano
