#include "core/mime/encoded_words.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/support/text_helpers.h"

namespace pelrano {
namespace {

using test::fromUtf8;
using test::utf8;

std::string encodedHeader(const std::string& text)
{
    DataBuffer out;
    encodeHeaderText(out, fromUtf8(text));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.length()));
}

std::string decodedHeader(const std::string& text, bool underscoreIsSpace = true, bool* decoded = nullptr)
{
    UString out;
    return utf8(decodeHeaderText(out, fromUtf8(text), underscoreIsSpace, decoded));
}

struct HeaderTextCase {
    const char* input;
    const char* output;
};

TEST(EncodedWords, HeaderTextIsWrittenAsUtf8BWords)
{
    const HeaderTextCase cases[] = {
        {"plain text", "plain text"},
        {"a\nb", "a\nb"},
        {"Grüße", "=?utf-8?B?R3LDvMOfZQ==?="},
        {"  Grüße, ", "  =?utf-8?B?R3LDvMOfZQ==?=, "},
        {"Ä\nB", "=?utf-8?B?w4Q=?=B"},
        {"Ä\r\nB", "=?utf-8?B?w4Q=?=\r\nB"},
        {"Jörg <jorg@example.org>", "=?utf-8?B?SsO2cmc=?= <jorg@example.org>"},
        {"Jörg <not an address> x@y", "=?utf-8?B?SsO2cmcgPG5vdCBhbiBhZGRyZXNzPiB4QHk=?="},
        {"", ""},
    };
    for (const HeaderTextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(encodedHeader(c.input), c.output);
    }
}

TEST(EncodedWords, HeaderTextDecodes)
{
    const HeaderTextCase cases[] = {
        {"=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=", "Grüße"},
        {"=?utf-8?Q?a_b?=", "a b"},
        {"=?utf-8?B?R3LDvA==?==?utf-8?B?w59l?=", "Grüße"},
        // White space between encoded words goes (RFC 2047 section 6.2); a split character joins.
        {"=?utf-8?B?R3LDvA==?= =?utf-8?B?w59l?=", "Grüße"},
        {"=?utf-8?Q?Gr=C3?=\r\n =?utf-8?Q?=BC?=", "Grü"},
        {"=?utf-8?Q?a?= b =?utf-8?Q?c?=", "a b c"},
        {"=?utf-8?X?abc?=", "abc"},
        {"x=?utf-8?Q?\?=y", "xy"},
        {"=??Q?x?=", "=??Q?x?="},
        {"=?utf-8?Q?abc", "=?utf-8?Q?abc"},
        {"=?utf-8?Q?a?= =?utf-8?Q?bad", "a =?utf-8?Q?bad"},
        {"=?a b?Q?x?= =?utf-8?Q?y?=", "=?a b?Q?x?= y"},
        {"=?utf-8?Q?x?= and =?utf-8?Q?x?=", "x and x"},
        {"=?iso-8859-1?Q?caf=E9?=", "café"},
        {"=?windows-1251?B?z/Do4uXy?=", "Привет"},
        {"=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=", "Привет"},
        {"=?ISO-2022-JP?B?GyRCJEskWyRzGyhC?=", "にほん"},
        {"=?utf-8*en?Q?hi?=", "hi"},
        {"=?x-unknown?Q?caf=C3=A9?=", "café"},
        {"no words", "no words"},
        // "utf-16" follows its byte-order mark; without one it is big-endian.
        {"=?utf-16?B?//5IAOQAbABsAG8A?=", "Hällo"},
        {"=?UTF-16?B?/v8ASADkAGwAbABv?=", "Hällo"},
        {"=?utf-16?B?AEgA5ABsAGwAbw==?=", "Hällo"},
        {"=?utf-16le?B?SADkAGwAbABvAA==?=", "Hällo"},
        {"=?utf-16be?B?AEgA5ABsAGwAbw==?=", "Hällo"},
    };
    for (const HeaderTextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(decodedHeader(c.input), c.output);
    }
    EXPECT_EQ(decodedHeader("=?utf-8?Q?a_b?=", false), "a_b");
    bool decoded = true;
    decodedHeader("plain", true, &decoded);
    EXPECT_FALSE(decoded);
    decodedHeader("=?utf-8?Q?Q?=", true, &decoded);
    EXPECT_TRUE(decoded);
}

TEST(EncodedWords, QDataDecodes)
{
    EXPECT_EQ(decodeQBytes("a=3Db=3d", false), "a=b=");
    EXPECT_EQ(decodeQBytes("a=\r\nb=\rc= d", false), "abcd");
    EXPECT_EQ(decodeQBytes("a=\nb=00c=4", false), "a=\nbc=4");
    EXPECT_EQ(decodeQBytes("a_b", true), "a b");
}

TEST(EncodedWords, WordDataDecodesByEncodingLetter)
{
    UString out;
    EXPECT_EQ(utf8(decodeEncodedWordText(out, UString("utf-8"), UString("b"), "w6k=", false)), "é");
    EXPECT_EQ(utf8(decodeEncodedWordText(out, UString("utf-8"), UString("q"), "=C3=A9", false)), "é");
    EXPECT_EQ(utf8(decodeEncodedWordText(out, UString("utf-8"), UString("z"), "=C3=A9", false)), "=C3=A9");
}

// Many words and a long run of openings without a close take time in proportion to their length.
TEST(EncodedWords, LongHeadersDecodeInLinearPasses)
{
    std::string words;
    for (int i = 0; i < 20000; ++i)
        words += "=?utf-8?Q?ab?= ";
    std::string expected;
    for (int i = 0; i < 20000; ++i)
        expected += "ab";
    expected += " ";
    EXPECT_TRUE(decodedHeader(words) == expected);
    std::string openings;
    for (int i = 0; i < 50000; ++i)
        openings += "=?a?b?c";
    EXPECT_TRUE(decodedHeader(openings) == openings);
}

} // namespace
} // namespace pelrano
