/*
 * Checks the low-level conversions with literal values: byte swapping in place, Mac Roman to ANSI
 * text, and numbers to and from Pascal strings, whose first byte holds the length. The conversions
 * write into buffers the caller provides, so the tests prepare a buffer, call, and compare its
 * bytes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "core/text/pascal_string.h"
#include "framework/memory/byte_order.h"
#include "framework/text/mac_roman.h"
#include "framework/text/pascal_number.h"

namespace pelrano {
namespace {

TEST(ByteOrder, SwapsReverseTheBytesOfEachWidth)
{
    std::int16_t s = 0x1234;
    swapBytes16(s);
    EXPECT_EQ(s, 0x3412);
    std::uint16_t u = 0xABCD;
    swapBytesU16(u);
    EXPECT_EQ(u, 0xCDAB);
    std::int32_t i = 0x11223344;
    swapBytes32(i);
    EXPECT_EQ(i, 0x44332211);
    std::uint32_t w = 0xA1B2C3D4u;
    swapBytes32(w);
    EXPECT_EQ(w, 0xD4C3B2A1u);
    std::uint64_t q = 0x0102030405060708ull;
    swapBytes64(&q);
    EXPECT_EQ(q, 0x0807060504030201ull);
}

TEST(ByteOrder, ReverseBytesKeepsTheMiddleOfAnOddRun)
{
    std::array<unsigned char, 5> five{1, 2, 3, 4, 5};
    reverseBytes(five.data(), five.size());
    EXPECT_EQ(five, (std::array<unsigned char, 5>{5, 4, 3, 2, 1}));
    std::array<unsigned char, 1> one{9};
    reverseBytes(one.data(), 1);
    EXPECT_EQ(one[0], 9);
    // A null pointer is accepted with a length of zero.
    reverseBytes(nullptr, 0);
}

TEST(MacRoman, ConvertsTheTableOnceAndLeavesOtherBytes)
{
    struct Case {
        unsigned char mac;
        unsigned char ansi;
    };
    // The last three pairs are equal on both sides: bytes without a conversion must come through
    // unchanged.
    const Case cases[] = {
        {0x81, 0xC5}, {0x8A, 0xE4}, {0x9A, 0xF6}, {0x90, 0xEA}, {0xEA, 0xCD},
        {0xDB, 0x80}, {0xC8, 0xBB}, {0x88, 0x88}, {'A', 'A'},   {0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        char text[] = {static_cast<char>(c.mac), 0};
        macRomanToAnsi(text);
        EXPECT_EQ(static_cast<unsigned char>(text[0]), c.ansi) << std::hex << int{c.mac};
    }
    // 0x90 becomes 0xEA (e circumflex) and stays so, though 0xEA is a Mac byte of the table.
    char word[] = {'t', static_cast<char>(0x90), 't', static_cast<char>(0xEA), 0};
    macRomanToAnsi(word);
    // Five bytes take in the terminating zero, so a conversion that ran over the end of the text
    // would show.
    EXPECT_EQ(std::memcmp(word, "t\xEAt\xCD", 5), 0);
}

TEST(MacRoman, ReplaceCharIfAnswersWhetherItReplaced)
{
    char c = 'a';
    EXPECT_FALSE(replaceCharIf(&c, 'b', 'x'));
    EXPECT_EQ(c, 'a');
    EXPECT_TRUE(replaceCharIf(&c, 'a', 'x'));
    EXPECT_EQ(c, 'x');
}

TEST(PascalNumber, ReadsAsStrtolDoes)
{
    struct Case {
        const char* text;
        std::int32_t number;
    };
    // Leading blanks and tabs are skipped and reading stops at the first non-digit, so " 42x"
    // gives 42. A blank between sign and digits leaves no number, hence 0 for "- 5". Values beyond
    // 32 bits stop at the nearest limit instead of wrapping.
    const Case cases[] = {
        {" 42x", 42},
        {"-12", -12},
        {"+7", 7},
        {"", 0},
        {"abc", 0},
        {"\t 0009", 9},
        {"- 5", 0},
        {"2147483647", 2147483647},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        unsigned char text[kPascalBufferSize];
        copyCToPascal(text, c.text);
        // Starts at a value no case expects, so an output that was not written is noticed.
        std::int32_t out = -1;
        EXPECT_EQ(pascalToNumber(text, &out), c.number) << c.text;
        EXPECT_EQ(out, c.number) << c.text;
    }
}

TEST(PascalNumber, WritesDecimalTextWithItsLength)
{
    unsigned char text[kPascalBufferSize];
    numberToPascal(-12, text);
    EXPECT_EQ(text[0], 3);
    EXPECT_EQ(std::memcmp(text + 1, "-12", 3), 0);
    // The magnitude of INT32_MIN does not fit an int32, so negating it first would overflow. Its
    // text "-2147483648" has 11 characters, the length expected in byte 0.
    numberToPascal(INT32_MIN, text);
    EXPECT_EQ(text[0], 11);
    // The output pointer is optional; the number is also the return value.
    EXPECT_EQ(pascalToNumber(text, nullptr), INT32_MIN);
}

} // namespace
} // namespace pelrano
