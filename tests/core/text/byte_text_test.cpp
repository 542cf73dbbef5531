/*
 * Runs the byte-level text helpers over tables of inputs and single calls: recognising UTF-8 and
 * byte order marks, searching, finding line ends, decoding hexadecimal and percent escapes, and
 * classifying characters. The tests share no state, so they can run in any order. Helpers that
 * report a second result do so through a pointer, and most tests fill that variable beforehand
 * with a value the table does not expect, such as 99 or 7, so that an output left unwritten shows
 * up. Non-ASCII bytes are written as escapes, which keeps the expected values independent of the
 * source encoding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "core/text/byte_text.h"

namespace pelrano {
namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    // With -1 the text is read up to its terminating NUL; any other count is the number of bytes
    // that may be looked at.
    std::int64_t limit; // -2: the byte count
    // When set, only the character at the very start is judged, so "abc" before an e-acute gives
    // false.
    bool firstOnly;
    bool expected;
    // In the accepted rows this is the offset just past the multi-byte character, 3 + 2 = 5 for
    // "abc" and an e-acute; every refused row expects -1.
    int length;
};

TEST(ByteTextTest, IsUTF8SequenceTable)
{
    // A text counts as UTF-8 only if it holds a well-formed multi-byte character, so plain ASCII
    // is refused too. Several rows sit on the edge of what a second byte may be: E0 9F 80 would
    // decode to 0x7C0, which fits in two bytes and is therefore overlong, and ED A0 80 would
    // decode to 0xD800, the first surrogate.
    const Utf8Case cases[] = {
        {"plain text then e-acute", "abc\xC3\xA9", -1, false, true, 5},
        {"first only on plain byte", "abc\xC3\xA9", -1, true, false, -1},
        {"first only on e-acute", "\xC3\xA9z", -1, true, true, 2},
        {"broken pair", "\xC3\x28", -2, false, false, -1},
        {"truncated three-byte lead", "\xE2\x82", 2, false, false, -1},
        {"truncated at NUL", "\xE2\x82", -1, false, false, -1},
        {"tab CR LF before pair", "\t\r\n\xC3\xA9", -1, false, true, 5},
        {"control byte", "\x01\xC3\xA9", -1, false, false, -1},
        {"DEL", "\x7F\xC3\xA9", -1, false, false, -1},
        {"stray continuation", "a\x80\xC3\xA9", -1, false, false, -1},
        {"overlong C0", "\xC0\xAF", -1, false, false, -1},
        {"C1 lead", "\xC1\xBF", -1, false, false, -1},
        {"F5 lead", "\xF5\x80\x80\x80", -1, false, false, -1},
        {"E0 needs A0..BF", "\xE0\x9F\x80", -1, false, false, -1},
        {"E0 well-formed", "\xE0\xA0\x80", -1, false, true, 3},
        {"ED surrogate range refused", "\xED\xA0\x80", -1, false, false, -1},
        {"ED below surrogates", "\xED\x9F\xBF", -1, false, true, 3},
        {"EE lead", "x\xEE\x80\x80", -1, false, true, 4},
        {"F0 needs 90..BF", "\xF0\x8F\x80\x80", -1, false, false, -1},
        {"F0 four bytes", "\xF0\x9F\x98\x80", -1, false, true, 4},
        {"F4 above U+10FFFF", "\xF4\x90\x80\x80", -1, false, false, -1},
        {"F4 top", "\xF4\x8F\xBF\xBF", -1, false, true, 4},
        {"limit cuts the character", "ab\xC3\xA9", 3, false, false, -1},
        {"limit just fits", "ab\xC3\xA9", 4, false, true, 4},
        {"plain ASCII only", "hello world", -1, false, false, -1},
        {"limit 0", "\xC3\xA9", 0, false, false, -1},
        {"empty", "", -1, false, false, -1},
    };
    for (const Utf8Case& c : cases) {
        const std::int64_t limit = c.limit == -2 ? static_cast<std::int64_t>(c.bytes.size()) : c.limit;
        int length = 99;
        // c_str() supplies the terminating NUL that a limit of -1 depends on.
        EXPECT_EQ(isUTF8Sequence(c.bytes.c_str(), limit, &length, c.firstOnly), c.expected) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
    }
    int length = 0;
    // A null text is answered with false, and the length is still written: it goes from 0 to -1.
    EXPECT_FALSE(isUTF8Sequence(nullptr, -1, &length, false));
    EXPECT_EQ(length, -1);
}

TEST(ByteTextTest, UTF8ProbeFedTruncatedInput)
{
    // Every prefix of a text whose only multi-byte character comes last: no prefix that cuts
    // the character may claim UTF-8, and none may fail on the partial lead.
    const std::string text = "ab\xF0\x9F\x98\x80";
    // The pointer always leads to the whole text, so the missing bytes do lie behind the limit. A
    // probe that read past n would find the complete character at n = 3 and wrongly answer true;
    // only n = 6 may do so.
    for (std::size_t n = 0; n <= text.size(); ++n) {
        int length = 0;
        const bool found = isUTF8Sequence(text.data(), static_cast<std::int64_t>(n), &length, false);
        EXPECT_EQ(found, n == text.size()) << n;
    }
}

struct BomCase {
    std::string bytes;
    // May be smaller than the number of bytes held, to show that a mark is not completed from
    // beyond the count.
    std::int64_t count;
    bool expected;
    // Length of the mark in bytes, which is where the text proper begins; 0 without a mark.
    int mark;
    int codePage;
};

TEST(ByteTextTest, DetectBOMTable)
{
    // The explicit length 4 keeps the zero bytes, since a string built from the bare literal would
    // end at the first one. FF FE 00 00 also begins with the two-byte mark FF FE, so the longer
    // mark has to be tried first, or the result would be 2 instead of 4.
    const BomCase cases[] = {
        {std::string("\x00\x00\xFE\xFF", 4), 4, true, 4, 1201},
        {std::string("\xFF\xFE\x00\x00", 4), 4, true, 4, 1200},
        {std::string("\xFF\xFE\x41\x00", 4), 4, true, 2, 1200},
        {std::string("\xFE\xFF\x00\x41", 4), 4, true, 2, 1201},
        {std::string("\xFF\xFE\x00\x00", 4), 3, true, 2, 1200}, // four-byte mark needs 4
        {std::string("\x00\x00\xFE\xFF", 4), 3, false, 0, 0},
        {"\xEF\xBB\xBF", 3, true, 3, 65001},
        {"\xEF\xBB\xBF", 2, false, 0, 0},
        {"\xFF", 1, false, 0, 0},
        {"ab", 2, false, 0, 0},
    };
    for (const BomCase& c : cases) {
        // Rows without a mark expect 0 in both variables, so the function has to overwrite the 7s
        // even when it returns false.
        int mark = 7;
        int codePage = 7;
        EXPECT_EQ(detectBOM(c.bytes.data(), c.count, &mark, &codePage), c.expected) << c.count;
        EXPECT_EQ(mark, c.mark);
        EXPECT_EQ(codePage, c.codePage);
        EXPECT_EQ(hasBOM(c.bytes.data(), c.count), c.expected);
    }
}

TEST(ByteTextTest, OffsetLimitsAndCase)
{
    EXPECT_EQ(offset("abc", "bc", -1, false), 1);
    // The match covers bytes 1 and 2 and ends exactly at the limit of 3, which is still allowed.
    EXPECT_EQ(offset("abc", "bc", 3, false), 1);
    EXPECT_EQ(offset("abc", "bc", 2, false), -1); // the match would end past the limit
    EXPECT_EQ(offset("abc", "bc", 0, false), -1);
    // Only -1 means "up to the NUL"; this other negative limit finds nothing, as 0 does.
    EXPECT_EQ(offset("abc", "bc", -5, false), -1);
    EXPECT_EQ(offset("abc", "", -1, false), -1);
    EXPECT_EQ(offset("", "a", -1, false), -1);
    EXPECT_EQ(offset("abc", "abcd", -1, false), -1);
    EXPECT_EQ(offset("abc", "C", -1, false), -1);

    // Here the limit counts start positions, unlike in offset: 2 allows starts 0 and 1, and the
    // match at 1 ends at 3. With 1, only start 0 is tried.
    EXPECT_EQ(offsetIgnoreCase("aBc", "BC", 2, false), 1); // may run past the limit
    EXPECT_EQ(offsetIgnoreCase("aBc", "bc", 1, false), -1);
    EXPECT_EQ(offsetIgnoreCase("HeLLo", "llO", -1, false), 2);
    EXPECT_EQ(offsetIgnoreCase("abc", "", -1, false), -1);

    // Skipping multi-byte characters: the A9 continuation byte is never a start position and
    // the whole character uses one unit of the limit.
    const char* text = "\xC3\xA9\xA9x";
    EXPECT_EQ(offset(text, "\xA9", -1, false), 1);
    // The start positions are 0, 2 and 3, so the A9 inside the first character is passed over and
    // the one standing alone at 2 is found.
    EXPECT_EQ(offset(text, "\xA9", -1, true), 2);
    // The limit of 2 covers the e-acute and the "x", yet the result is still a byte offset.
    EXPECT_EQ(offset("\xC3\xA9x", "x", 2, true), 2);
    EXPECT_EQ(offset("\xC3\xA9x", "x", 1, true), -1);
}

TEST(ByteTextTest, LineEnds)
{
    int length = 9;
    EXPECT_EQ(findLineEnd("ab\r\nc", &length, -1), 2);
    EXPECT_EQ(length, 2);
    // The limit of 3 hides the "\n", so the "\r" alone is taken as a break of length 1.
    EXPECT_EQ(findLineEnd("ab\r\nc", &length, 3), 2);
    EXPECT_EQ(length, 1);
    // Without a break the end of the text is returned, or the limit if that comes first, and
    // length 0 tells this apart from a real break.
    EXPECT_EQ(findLineEnd("abc", &length, -1), 3);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(findLineEnd("abc\n", &length, 2), 2);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(findLineEnd("\nx", &length, -1), 0);
    EXPECT_EQ(length, 1);

    const char* text = "ab\n";
    // The break ends exactly at the limit of 3, leaving no byte for a next line, and the start
    // pointer comes back. The same pointer is the answer for a text without any break.
    EXPECT_EQ(nextLineStart(text, 3), text);
    EXPECT_EQ(nextLineStart(text, -1), text + 3);
    EXPECT_EQ(nextLineStart(text, 4), text + 3);
    EXPECT_EQ(nextLineStart(text, -3), text);
    const char* crlf = "a\r\nb";
    EXPECT_EQ(nextLineStart(crlf, -1), crlf + 3);
    const char* plain = "abc";
    EXPECT_EQ(nextLineStart(plain, -1), plain);

    int rangeLength = 0;
    const char* base = "hello";
    EXPECT_EQ(subRange(base, 1, &rangeLength, 4), base + 1);
    // The end is exclusive: 4 - 1 = 3 bytes, "ell".
    EXPECT_EQ(rangeLength, 3);
}

TEST(ByteTextTest, HexHelpers)
{
    EXPECT_EQ(hexToInt("1f"), 31);
    EXPECT_EQ(hexToInt("FF"), 255);
    EXPECT_EQ(hexToInt("1g"), 16); // a non-digit counts as 0
    EXPECT_EQ(hexToInt(""), 0);
    // All 32 bits are set, which reads as -1 in a signed int.
    EXPECT_EQ(hexToInt("ffffffff"), -1);
    // Nine digits: the leading 1 is shifted out of the 32 bits and only the last digit remains.
    EXPECT_EQ(hexToInt("100000001"), 1); // wraps

    // A single digit is taken as the low half, giving 7 and not 0x70.
    EXPECT_EQ(hexPairToByte("7"), 7);
    EXPECT_EQ(hexPairToByte("7f"), 0x7F);
    EXPECT_EQ(hexPairToByte("A0"), 0xA0);
    EXPECT_EQ(hexPairToByte(""), 0);
    // A NUL as first character ends the pair at once, so the "f" is ignored, while the "z" in the
    // next call merely counts as 0.
    EXPECT_EQ(hexCharsToByte('\0', 'f'), 0);
    EXPECT_EQ(hexCharsToByte('z', '1'), 1);
    EXPECT_EQ(hexDigitValue('b'), 11);
    EXPECT_EQ(hexDigitValue('G'), 0);
    EXPECT_EQ(hexDigitChar(10), 'a');

    // Two digits and the terminating NUL.
    char pair[3];
    byteToHex(0xA5, pair);
    EXPECT_STREQ(pair, "a5");
    byteToHex(0x05, pair);
    EXPECT_STREQ(pair, "05");

    char word[9];
    // The lowest byte is written first, but each byte keeps its high digit in front: 0x12345678
    // becomes 78 56 34 12.
    intToHex8(0x0A0B0C0Du, word);
    EXPECT_STREQ(word, "0d0c0b0a");
    intToHex8(0x12345678u, word);
    EXPECT_STREQ(word, "78563412");
}

TEST(ByteTextTest, PercentUnescape)
{
    EXPECT_STREQ(percentUnescape("a%41%2", false).get(), "aA%2");
    // With false, a text without a percent sign gives null instead of a copy. A text that has one
    // gives a copy even if nothing in it can be decoded, as the lone "%" below shows.
    EXPECT_EQ(percentUnescape("abc", false), nullptr);
    EXPECT_STREQ(percentUnescape("abc", true).get(), "abc");
    // A "+" stays a "+" and is not turned into a space.
    EXPECT_STREQ(percentUnescape("%7e%7E+%zz%", false).get(), "~~+%zz%");
    EXPECT_STREQ(percentUnescape("%", false).get(), "%");
    // Only two hexadecimal digits make a byte: one of them beside another character is copied.
    EXPECT_STREQ(percentUnescape("%4g%g4%4%41", false).get(), "%4g%g4%4A");
    // Compared byte by byte, because a C string comparison would stop at the decoded 0 byte.
    const auto nul = percentUnescape("a%00b", false);
    EXPECT_EQ(nul[0], 'a');
    EXPECT_EQ(nul[1], '\0');
    EXPECT_EQ(nul[2], 'b');
    // Counted text: every byte counts, a decoded or a written 0 byte too.
    EXPECT_EQ(percentUnescape(std::string_view("a%00b\0%41%4", 11)), std::string("a\0b\0A%4", 7));
    EXPECT_EQ(percentUnescape(std::string_view("%4")), "%4");
    EXPECT_EQ(percentUnescape(std::string_view("%4g%G4")), "%4g%G4");
    EXPECT_EQ(percentUnescape(std::string_view()), "");
}

TEST(ByteTextTest, CharacterClasses)
{
    // 0xC2A0 is the two UTF-8 bytes of a no-break space packed into one unit; the bare 0xA0 does
    // not count.
    for (const char16_t c : {u' ', u'\t', u'\r', u'\n', char16_t(0xC2A0)})
        EXPECT_TRUE(isSpaceChar(c)) << int(c);
    EXPECT_FALSE(isSpaceChar(0xA0));
    EXPECT_FALSE(isSpaceChar(u'x'));

    int length = 9;
    EXPECT_TRUE(isUTF8Space("\xC2\xA0x", &length));
    EXPECT_EQ(length, 2);
    EXPECT_TRUE(isUTF8Space("\tx", &length));
    EXPECT_EQ(length, 1);
    // C2 without A0 after it is no space, and the length is reset to 0.
    EXPECT_FALSE(isUTF8Space("\xC2x", &length));
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(isUTF8Space("", nullptr));

    EXPECT_TRUE(isAsciiLetter(u'z'));
    EXPECT_FALSE(isAsciiLetter(0xE9));
    EXPECT_TRUE(isAsciiDigit(u'0'));
    EXPECT_FALSE(isAsciiDigit(u'a'));
    for (const char c : std::string("az09.!#$%&'*+-/=?^_`{|}~"))
        EXPECT_TRUE(isEmailLocalChar(static_cast<char16_t>(c))) << c;
    for (const char c : std::string("@ ()<>[]:;,\"\\"))
        EXPECT_FALSE(isEmailLocalChar(static_cast<char16_t>(c))) << c;
    // A lookup with strchr in a list of allowed characters would also match the list's own
    // terminating NUL.
    EXPECT_FALSE(isEmailLocalChar(0));
    // 0x17E cut to eight bits is 0x7E, so the test must be made on the full 16 bits.
    EXPECT_FALSE(isEmailLocalChar(0x17E)); // low byte is "~"
    EXPECT_TRUE(isEmailDomainChar(u'-'));
    EXPECT_FALSE(isEmailDomainChar(u'_'));
    EXPECT_TRUE(isHexDigit('F'));
    EXPECT_FALSE(isHexDigit('g'));

    EXPECT_EQ(toLowerAscii('Q'), 'q');
    EXPECT_EQ(toLowerAscii('\xC9'), '\xC9');
    // An array, because the text is changed in place and a string literal may not be written to.
    char text[] = "AbC\xC9";
    lowerCaseInPlace(text);
    EXPECT_STREQ(text, "abc\xC9");
}

TEST(ByteTextTest, DayAndMonthNames)
{
    EXPECT_STREQ(dayName(0), "Mon");
    EXPECT_STREQ(dayName(6), "Sun");
    // An index outside the names gives an empty string, not null, so the result can be printed as
    // it is.
    EXPECT_STREQ(dayName(7), "");
    EXPECT_STREQ(monthName(0), "Jan");
    EXPECT_STREQ(monthName(11), "Dec");
    EXPECT_STREQ(monthName(-1), "");
}

} // namespace
} // namespace pelrano
