/*
 * Checks what UString reads from and writes about its content: numbers, booleans, digests,
 * character classes and network addresses. The reading checks sit in one function, which runs once
 * in the current locale and again under each locale with a decimal comma, so a dependence on the
 * locale shows as a difference. Number reading and digests work on the bytes the string's code
 * page tag gives, so some cases set that tag first.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "core/text/ustring.h"
#include "support/scoped_locale.h"

namespace pelrano {
namespace {

void expectNumbersRead()
{
    // Reading skips leading blanks and stops at the first character that does not fit, with 0 if
    // nothing was read. The integer ends with the decimal digits: "0x10" is 0 as an integer but 16
    // as a real, and "-1e3" is -1 but -1000. The boolean has to match as a whole, so " true" and
    // "2" are false.
    const struct {
        const char16_t* text;
        std::int32_t integer;
        double real;
        bool boolean;
    } cases[] = {
        {u" 42abc", 42, 42.0, false},    {u"abc", 0, 0.0, false},           {u"-7", -7, -7.0, false},
        {u"TRUE", 0, 0.0, true},         {u" true", 0, 0.0, false},         {u"1", 1, 1.0, true},
        {u"2", 2, 2.0, false},           {u"3.75x", 3, 3.75, false},        {u"0x10", 0, 16.0, false},
        {u"  -1e3", -1, -1000.0, false}, {u"+.5", 0, 0.5, false},           {u"1,5", 1, 1.0, false},
        {u"-0x1p3", 0, -8.0, false},     {u"4.9e-324", 4, 4.9e-324, false},
    };
    for (const auto& c : cases) {
        const UString s(c.text);
        EXPECT_EQ(s.toInt(), c.integer) << s.text8();
        EXPECT_DOUBLE_EQ(s.toDouble(), c.real) << s.text8();
        EXPECT_EQ(s.toBool(), c.boolean) << s.text8();
    }
    // A value too large for a double becomes infinity, not an error. The spelled-out forms are
    // read as well.
    EXPECT_TRUE(std::isinf(UString(u"1e999").toDouble()));
    EXPECT_TRUE(std::isinf(UString(u" -Infinity").toDouble()));
    EXPECT_TRUE(std::isnan(UString(u"nan(0x1)").toDouble()));

    // Read from the 8-bit form in the string's own tag: tag 0 takes each character's low byte
    // (U+0131 stands for "1"), UTF-8 ends the number at the first character above U+007F, and
    // a 0 unit ends the text.
    UString lowBytes(std::u16string(u"2\u0131\u0135"));
    // The low bytes 32, 31 and 35 are the characters "2", "1" and "5", hence 215.
    EXPECT_EQ(lowBytes.toLong(), 215);
    EXPECT_DOUBLE_EQ(lowBytes.toDouble(), 215.0);
    UString utf8(std::u16string(u"3\u0131"));
    utf8.setCodePage(65001);
    EXPECT_EQ(utf8.toLong(), 3);
    EXPECT_DOUBLE_EQ(utf8.toDouble(), 3.0);
    UString zero(u"45");
    zero.setCharAt(1, u'\0');
    EXPECT_EQ(zero.toLong(), 4);
    EXPECT_DOUBLE_EQ(zero.toDouble(), 4.0);

    // Longer numbers than any fast path holds read whole.
    const std::u16string digits(80, u'1');
    // Eighty ones exceed 32 bits by far; the result stops at the largest signed 32-bit value
    // instead of wrapping round.
    EXPECT_EQ(UString(digits).toLong(), 2147483647);
    EXPECT_DOUBLE_EQ(UString(u"   " + digits).toDouble(), 1.111111111111111e79);
    EXPECT_DOUBLE_EQ(UString(u"0." + digits + u"9").toDouble(), 0.1111111111111111);
}

TEST(UStringNumbersTest, ReadingNumbersAndBooleans)
{
    expectNumbersRead();
}

// The C form of numbers whatever the locale: strings read the same under a decimal comma.
TEST(UStringNumbersTest, ReadingIsTheSameInEveryLocale)
{
    for (const char* name : test::kCommaLocales) {
        SCOPED_TRACE(name);
        const test::ScopedLocale locale(name, LC_ALL);
        // ASSERT leaves the whole test, so the locales after a missing one are not tried.
        ASSERT_TRUE(locale.ok()) << name << " is not installed (scripts/deps.sh generates it)";
        expectNumbersRead();
    }
}

TEST(UStringNumbersTest, ParsingIgnoresTheProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text behind the returned
    // pointer.
    const std::string saved = previous != nullptr ? previous : "C";
    // Success switches the whole process, so the last line has to switch back. Failure changes
    // nothing, so the skip needs no restoring.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no German locale installed";
    // EXPECT, not ASSERT: a failed check must not jump over the restoring call at the end.
    EXPECT_DOUBLE_EQ(UString(u"2.5").toDouble(), 2.5);
    UString s;
    s.appendDouble(2.5, 2);
    EXPECT_EQ(s.text(), u"2.50");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(UStringNumbersTest, AppendDouble)
{
    // Negative decimals drop the fraction of a whole number: with -2, 2.0 gives "2" but 2.5 gives
    // "2.50". Ties go to the even digit, so 0.125 gives "0.12", and -0.5 gives 0 with its sign
    // kept. 1e300 needs 301 digits and is cut to the first 49.
    const struct {
        double value;
        std::int32_t decimals;
        const char16_t* expected;
    } cases[] = {
        {2.5, 2, u"2.50"},
        {2.0, -2, u"2"},
        {2.5, -2, u"2.50"},
        {2.0, 0, u"2"},
        {1.0, -3, u"1"},
        {1.5, -1, u"1.5"},
        {0.125, 2, u"0.12"},
        {-0.5, 0, u"-0"},
        {1e300, 2, u"1000000000000000052504760255204420248704468581108"},
    };
    for (const auto& c : cases) {
        UString s;
        s.appendDouble(c.value, c.decimals);
        EXPECT_EQ(s.text(), c.expected) << c.value << " " << c.decimals;
    }
    UString tail(u"x=");
    tail.appendDouble(3.0, -1);
    EXPECT_EQ(tail.text(), u"x=3");
}

TEST(UStringNumbersTest, Digests)
{
    UString out;
    EXPECT_EQ(UString().md5Hex(out).text(), u"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(UString(u"abc").md5Hex(out).text(), u"900150983cd24fb0d6963f7d28e17f72");
    // "d41d8cd98f00b204e9800998ecf8427e": digits count 0-9, letters a-f count 49-54.
    std::int32_t expected = 0;
    for (const char c : std::string("d41d8cd98f00b204e9800998ecf8427e"))
        expected += c - '0';
    EXPECT_EQ(UString().md5DigitSum(), expected);
    // Tagged UTF-8 the character is hashed as the bytes C3 A9, untagged as the single byte E9, so
    // the digests differ.
    UString utf8(u"\u00E9");
    utf8.setCodePage(65001);
    UString latin(u"\u00E9");
    // A second output, so that neither digest can overwrite the other before they are compared.
    UString other;
    EXPECT_NE(utf8.md5Hex(out).text(), latin.md5Hex(other).text()); // the string's own bytes
}

TEST(UStringNumbersTest, CharacterClasses)
{
    // U+00E9 lies above 0x7F but within 0xFF: not ASCII, yet still Latin-1.
    EXPECT_TRUE(UString(u"a\u00E9").hasNonAscii());
    EXPECT_FALSE(UString(u"a\u00E9").hasNonLatin1());
    EXPECT_TRUE(UString(u"\u4E2D").hasNonLatin1());
    EXPECT_TRUE(UString(u"0123").isAllDigits());
    // An empty text does not count as all digits, although it holds no other character.
    EXPECT_FALSE(UString(u"").isAllDigits());
    EXPECT_FALSE(UString(u"12a").isAllDigits());
    EXPECT_TRUE(UString(u"ab12").isAlphanumeric());
    EXPECT_FALSE(UString(u"ab-12").isAlphanumeric());
    EXPECT_FALSE(UString(u"\u00E9").isAlphanumeric());
    EXPECT_EQ(UString(u"123").firstLetter(), 0);
    EXPECT_EQ(UString(u"12x3").firstLetter(), u'x');
    EXPECT_TRUE(UString(u"Copy 12").endsWithNumber());
    EXPECT_FALSE(UString(u"Copy 12 ").endsWithNumber());
    EXPECT_FALSE(UString(u"Copy").endsWithNumber());

    UString digits(u"+1 (5) 0");
    digits.setCodePage(1252);
    EXPECT_EQ(digits.keepDigits().text(), u"150");
    EXPECT_EQ(digits.getCodePage(), 1252);

    UString out;
    // A word starting with a digit counts, so 2024 gives "2". Below, leading dashes are passed
    // over and digits inside a word add nothing.
    EXPECT_EQ(UString(u"Hello World 2024").initials(out).text(), u"HW2");
    EXPECT_EQ(UString(u"--a1 b2").initials(out).text(), u"ab");
}

TEST(UStringNumbersTest, NetworkAddresses)
{
    // The reserved check stands apart from the validity checks: "fe80::1%eth0" is no valid address
    // here and is still reserved. 172.31 and 172.32 lie on either side of the end of a private
    // range. "010" is read as decimal 10; as octal it would be 8, which is not reserved.
    const struct {
        const char16_t* text;
        bool ipv4;
        bool ipv6;
        bool reserved;
    } cases[] = {
        {u"192.168.1.20", true, false, true},
        {u"8.8.8.8", true, false, false},
        {u"1.2.3", false, false, true}, // dotted without four fields counts as reserved
        {u"1.2.3.4.5", false, false, false},
        {u"1.2.3.256", false, false, false},
        {u"1.2.3.x", false, false, false},
        {u"1..3.4", false, false, false},
        {u"010.1.2.3", true, false, true},
        {u"127.0.0.1", true, false, true},
        {u"172.31.0.1", true, false, true},
        {u"172.32.0.1", true, false, false},
        {u"100.64.0.1", true, false, true},
        {u"224.0.0.251", true, false, true},
        {u"::1", false, true, true},
        {u"::", false, true, false},
        {u"fe80::1", false, true, true},
        {u"fd00::1", false, true, true},
        {u"100::", false, true, true},
        {u"fe81::1", false, true, false},
        {u"2001:db8::1", false, true, false},
        {u"1:2:3", false, false, false},
        {u"1:2:3:4:5:6:7:8", false, true, false},
        {u"1:2:3:4:5:6:7:8:9", false, false, false},
        {u"fe80::1%eth0", false, false, true},
        {u"1:::2", false, true, false}, // two empty fields are allowed
    };
    for (const auto& c : cases) {
        const UString s(c.text);
        EXPECT_EQ(s.isIPv4Address(), c.ipv4) << std::string(s.text8());
        EXPECT_EQ(s.isIPv6Address(), c.ipv6) << std::string(s.text8());
        EXPECT_EQ(s.isReservedAddress(), c.reserved) << std::string(s.text8());
    }
    // The first field is the highest byte: 1 * 256 + 2 = 258. A text that is no address gives 0,
    // the same sum as 0.0.0.0.
    EXPECT_EQ(UString(u"0.0.1.2").ipv4Value(), 258u);
    EXPECT_EQ(UString(u"1.2.3").ipv4Value(), 0u);
    EXPECT_EQ(UString(u"255.255.255.255").ipv4Value(), 0xFFFFFFFFu);
}

} // namespace
} // namespace pelrano
