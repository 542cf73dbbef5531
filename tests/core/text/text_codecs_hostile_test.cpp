#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/crypto/base64.h"
#include "core/lists/key_value_list.h"
#include "core/parsers/url_utils.h"
#include "core/parsers/xml_text.h"
#include "core/system/file_names.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

// Texts made of the characters these functions react to, mixed with arbitrary units, so every
// branch meets broken and truncated forms. Under the sanitizers a crash or overrun fails the test.
std::u16string hostileText(std::mt19937& generator)
{
    static const std::u16string kPieces[] = {
        u"&",   u"#",   u"x",       u";", u"&#x",    u"&#",     u"&amp;",     u"%", u"%4",
        u"\\",  u"\\u", u"\\ud83d", u"@", u",",      u"\"",     u"'",         u"<", u">",
        u"://", u"/",   u"?",       u"=", u"[",      u"]",      u":",         u".", u"-",
        u"9",   u"F",   u"a",       u" ", u"\u00E9", u"\u20AC", u"\U0001F600"};
    std::u16string text;
    const std::size_t pieces = generator() % 40;
    for (std::size_t i = 0; i < pieces; ++i) {
        if (generator() % 8 == 0)
            text += static_cast<char16_t>(1 + generator() % 0xFFFE);
        else
            text += kPieces[generator() % std::size(kPieces)];
    }
    return text;
}

bool hasLoneSurrogate(const std::u16string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return true;
    }
    return false;
}

TEST(TextCodecsHostileTest, NeverCrashOrLoopOnBrokenInput)
{
    std::mt19937 generator(20261214);
    for (int round = 0; round < 3000; ++round) {
        const std::u16string raw = hostileText(generator);
        UString text;
        text.assignWide(raw.data(), static_cast<std::int64_t>(raw.size()));
        if (round % 2 == 0)
            text.setCodePage(kCodePageUTF8);
        UString out, host, path, query, folder;
        int port = 0;
        bool https = false;
        parseURL(text, host, port, path, query, folder, https);
        EXPECT_TRUE(port >= 0 && port <= 65535);
        KeyValueList pairs;
        parseQueryString(pairs, text);
        urlDecode(out, text);
        urlEncode(out, text);
        xmlDecodeText(text, out);
        xmlUnescape(text, out);
        UString escaped, back;
        xmlEscape(text, escaped);
        xmlDecodeText(escaped, back);
        if (!hasLoneSurrogate(raw)) {
            EXPECT_EQ(back.text(), raw); // escaping is undone exactly
        }
        percentDecode(out, text, round % 3 == 0 ? 0 : kCodePageUTF8);
        jsonUnescape(out, text);
        base64DecodeText(out, text, 0, nullptr);
        UString name(text);
        sanitizeFileName(name, round % 2 == 0);
        EXPECT_FALSE(name.text() == u"." || name.text() == u"..");
        int position = 0, start = 0, end = 0, found = 0;
        while (findEmailAddress(start, end, text, &position, round % 2 == 0)) {
            ASSERT_TRUE(start >= 0 && start < end && end <= text.length());
            ASSERT_LT(++found, 100);
        }
    }
}

} // namespace
} // namespace pelrano
