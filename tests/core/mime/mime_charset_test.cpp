#include "core/mime/mime_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "core/support/text_helpers.h"
#include "core/text/code_page.h"

namespace pelrano {
namespace {

using test::fromUtf8;
using test::utf8;

struct CharsetCase {
    const char* name;
    std::int32_t codePage;
    bool known;
};

TEST(MimeCharset, NamesGiveTheirRealCodePage)
{
    const CharsetCase cases[] = {
        {"utf-8", kCodePageUTF8, true},
        {"UTF8", kCodePageUTF8, true},
        {"Utf-8", kCodePageUTF8, true},
        {" \"utf-8\" ", kCodePageUTF8, true},
        {"iso-8859-1", 0, true},
        {"US-ASCII", 0, true},
        {"iso-8859-2", 28592, true},
        {"ISO-8859-15", 28605, true},
        {"windows-1252", 1252, true},
        {"windows-1251", 1251, true},
        {"cp866", 866, true},
        {"KOI8-R", 20866, true},
        {"koi8-u", 21866, true},
        {"Shift_JIS", 932, true},
        {"ISO-2022-JP", 50220, true},
        {"euc-jp", 51932, true},
        {"gb2312", 936, true},
        {"big5", 950, true},
        {"utf-16le", kCodePageUTF16LE, true},
        {"", 0, false},
        {"x-unknown", 0, false},
        {"windows-99999", 0, false},
        {"iso-8859-99", 0, false},
        {"cp", 0, false},
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codePageForCharset(UString(c.name)), c.codePage);
        std::int32_t codePage = -7;
        EXPECT_EQ(lookupCharset(codePage, UString(c.name)), c.known);
        EXPECT_EQ(codePage, c.known ? c.codePage : -7);
    }
}

TEST(MimeCharset, CodePagesAreNamedUtf8OrAscii)
{
    EXPECT_STREQ(charsetNameForCodePage(kCodePageUTF8), "UTF-8");
    EXPECT_STREQ(charsetNameForCodePage(0), "us-ascii");
    EXPECT_STREQ(charsetNameForCodePage(28591), "us-ascii");
}

TEST(MimeCharset, RawTextIsReadAgainInItsCharset)
{
    UString raw;
    raw.assignBytes("\xcf\xf0\xe8\xe2\xe5\xf2", 6, kCodePageNoDetect); // "Привет" in windows-1251
    UString out;
    EXPECT_EQ(utf8(decodeTextInCharset(out, raw, UString("windows-1251"))), "Привет");
    EXPECT_EQ(utf8(decodeTextInCharset(out, raw, UString(""))), utf8(raw));
    EXPECT_TRUE(decodeTextInCharset(out, UString(""), UString("koi8-r")).isEmpty());
}

TEST(MimeCharset, InvisibleCharactersAreRemoved)
{
    UString text = fromUtf8("pay\u200bpal\ufeff");
    EXPECT_TRUE(removeInvisibleCharacters(text));
    EXPECT_EQ(utf8(text), "paypal");
    EXPECT_EQ(text.getCodePage(), kCodePageUTF8);
    UString latin = fromUtf8("Grüße\u00a0");
    EXPECT_FALSE(removeInvisibleCharacters(latin));
    EXPECT_EQ(utf8(latin), "Grüße\u00a0");
}

} // namespace
} // namespace pelrano
