/*
 * Checks three layers that build on each other: the numbered table of message texts, the error
 * line assembled from a code and a message number, and the replacement of "^digit" markers. All
 * but the plain table lookup work in place on Pascal strings, a length byte followed by at most
 * 255 characters. Each test therefore fills a buffer, runs one call on it and reads the result
 * back as a std::string to compare.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/errors/c_exception.h"
#include "core/text/pascal_string.h"
#include "framework/text/core_message_table.h"
#include "framework/text/param_text.h"

namespace pelrano {
namespace {

// The length comes from byte 0, so no terminating NUL is needed and bytes left over behind the
// string are ignored.
std::string text(const unsigned char* pascal)
{
    return {reinterpret_cast<const char*>(pascal + 1), pascal[0]};
}

// Leaves the Pascal string in out as well as returning it; the last test calls it only to fill a
// buffer.
std::string pascalOf(const std::string& s, unsigned char* out)
{
    copyCToPascal(out, s.c_str());
    return text(out);
}

TEST(CoreMessageTable, HoldsTheTwentyFiveBuiltInTexts)
{
    const struct {
        std::int32_t number;
        const char* text;
    } cases[] = {
        {1, "Error ^0. ^1"},
        {2, "Cancelled"},
        {7, "No nth item"},
        {8, "No nth item"},
        {9, "Bad stream format"},
        {12, "An error occurred"},
        {13, "An OS error occurred"},
        {14, "An error occurred in startup"},
        {15, "Save changes to \"^0\" before \"^1\"?"},
        {18, "Redo"},
        {19, "Undo"},
        {22, "This is a required field and cannot be left empty."},
        {25, "This field accepts only numbers between ^1 and ^2."},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(coreMessageText(c.number), c.text) << c.number;
    // The cases above are samples; this loop makes sure that no number in the range lacks a text.
    for (std::int32_t n = 1; n <= kCoreMessageCount; ++n)
        EXPECT_GT(std::string(coreMessageText(n)).size(), 0u) << n;
}

TEST(CoreMessageTable, GivesLengthPrefixedCopies)
{
    unsigned char buffer[kPascalBufferSize];
    getCoreString(buffer, 15);
    // The markers come back unreplaced: the 33 counts "^0" and "^1" as two characters each.
    EXPECT_EQ(buffer[0], 33);
    EXPECT_EQ(text(buffer), "Save changes to \"^0\" before \"^1\"?");
}

TEST(CoreMessageTable, ANumberOutsideTheTableIsFailureNine)
{
    // 0 and 26 are the nearest numbers on either side of the table.
    for (std::int32_t number : {0, 26, -1, 1000}) {
        try {
            coreMessageText(number);
            ADD_FAILURE() << number << " gave a text";
        } catch (const CException& e) {
            EXPECT_EQ(e.code, kBadMessageNumber) << number;
            EXPECT_EQ(e.messageNumber, 0) << number;
        }
        unsigned char buffer[kPascalBufferSize];
        EXPECT_THROW(getCoreString(buffer, number), CException) << number;
    }
}

TEST(CoreMessageTable, ErrorMessageTextIsEmptyWithoutAMessageNumber)
{
    // Starts with a length of 5, so a length of 0 afterwards proves that the call wrote the
    // buffer.
    unsigned char buffer[kPascalBufferSize] = {5, 'x', 'x', 'x', 'x', 'x'};
    errorMessageText(-43, 0, buffer);
    EXPECT_EQ(buffer[0], 0);
    errorMessageText(-43, -1, buffer);
    EXPECT_EQ(buffer[0], 0);
    errorMessageText(-43, 9, buffer);
    EXPECT_EQ(text(buffer), "Bad stream format");
    // Only zero and negative numbers mean "no message"; a positive number outside the table still
    // throws.
    EXPECT_THROW(errorMessageText(-43, 40, buffer), CException);
}

TEST(CoreMessageTable, AppendErrorTextDescribesTheCode)
{
    // Code 0 leaves the start as it is, and 1, 8 and -1 give "Cancelled" whatever the message
    // number. Other codes give "Error <code>. " plus the message, on a new line only if the buffer
    // already held text.
    const struct {
        const char* start;
        std::int32_t code;
        std::int32_t messageNumber;
        std::string expected;
    } cases[] = {
        {"", 0, 9, ""},
        {"Kept", 0, 9, "Kept"},
        {"", 1, 0, "Cancelled"},
        {"", 8, 9, "Cancelled"},
        {"", -1, 0, "Cancelled"},
        {"Can't open URL", -43, 0, "Can't open URL\r\nError -43. "},
        {"", -192, 9, "Error -192. Bad stream format"},
        {"", 2147483647, 4, "Error 2147483647. Loading HTML"},
    };
    for (const auto& c : cases) {
        unsigned char buffer[kPascalBufferSize];
        copyCToPascal(buffer, c.start);
        appendErrorText(buffer, c.code, c.messageNumber);
        EXPECT_EQ(text(buffer), c.expected) << c.code;
    }
}

TEST(CoreMessageTable, AppendErrorTextStaysWithin255Bytes)
{
    unsigned char buffer[kPascalBufferSize];
    copyCToPascal(buffer, std::string(250, 'a').c_str());
    appendErrorText(buffer, -108, 9);
    EXPECT_EQ(buffer[0], 255);
    // 250 bytes are taken, so just 5 of the addition fit: CR, LF and "Err".
    EXPECT_EQ(text(buffer), std::string(250, 'a') + "\r\nErr");
}

TEST(ParamText, SubstitutesEveryOccurrenceOfTheDigit)
{
    // Only a caret directly followed by the wanted digit is a marker. In "^^0" the first caret
    // stays and the second is replaced with its digit, giving "^x".
    const struct {
        const char* text;
        const char* parameter;
        int n;
        const char* expected;
    } cases[] = {
        {"Save changes to \"^0\" before \"^1\"?", "abc", 0, "Save changes to \"abc\" before \"^1\"?"},
        {"^0 and ^0", "x", 0, "x and x"},
        {"no parameter here", "x", 0, "no parameter here"},
        {"^1 only", "x", 0, "^1 only"},
        {"caret at the end ^", "x", 0, "caret at the end ^"},
        {"^^0", "x", 0, "^x"},
        {"^0", "", 0, ""},
    };
    for (const auto& c : cases) {
        unsigned char buffer[kPascalBufferSize];
        unsigned char parameter[kPascalBufferSize];
        copyCToPascal(buffer, c.text);
        copyCToPascal(parameter, c.parameter);
        substituteParams(buffer, parameter, c.n);
        EXPECT_EQ(text(buffer), c.expected) << c.text;
    }
}

TEST(ParamText, CutsALongParameterAndMarksTheCut)
{
    unsigned char buffer[kPascalBufferSize];
    unsigned char parameter[kPascalBufferSize];
    copyCToPascal(buffer, "[^0]");
    const std::string longParameter(255, 'p');
    copyCToPascal(parameter, longParameter.c_str());
    // The 4 is the length of "[^0]", marker included. 251 bytes go in and the 2 marker bytes drop
    // out, so the result is 4 - 2 + 251 = 253 long.
    substituteParams(buffer, parameter, 0);
    // The parameter is cut to 255 - 4 bytes, the last of them ".".
    EXPECT_EQ(buffer[0], 253);
    EXPECT_EQ(text(buffer), "[" + std::string(250, 'p') + "." + "]");
}

TEST(ParamText, DropsWhatDoesNotFit)
{
    unsigned char buffer[kPascalBufferSize];
    unsigned char parameter[kPascalBufferSize];
    // The text is 204 bytes long, which leaves 51, so the 50-byte parameter goes in uncut both
    // times. The full result would be 300 bytes; the last 45 of the "t" tail are lost.
    copyCToPascal(buffer, ("^0^0" + std::string(200, 't')).c_str());
    copyCToPascal(parameter, std::string(50, 'p').c_str());
    substituteParams(buffer, parameter, 0);
    EXPECT_EQ(buffer[0], 255);
    EXPECT_EQ(text(buffer), std::string(100, 'p') + std::string(155, 't'));
}

TEST(ParamText, WritesNumbersInDecimal)
{
    unsigned char buffer[kPascalBufferSize];
    unsigned char scratch[kPascalBufferSize];
    pascalOf("between ^1 and ^2.", buffer);
    substituteNumberParam(buffer, -5, 1);
    substituteNumberParam(buffer, 2147483647, 2);
    EXPECT_EQ(text(buffer), "between -5 and 2147483647.");
    pascalOf("^0", scratch);
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    substituteNumberParam(scratch, -2147483647 - 1, 0);
    EXPECT_EQ(text(scratch), "-2147483648");
}

} // namespace
} // namespace pelrano
