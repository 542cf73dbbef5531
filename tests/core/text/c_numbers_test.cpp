/*
 * Checks that numbers are read and written with a decimal point whatever locale is in force. One
 * helper holds all the checks; the test runs it in the starting locale and then once under each
 * comma locale, expecting the same results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/text/c_numbers.h"
#include "support/scoped_locale.h"

namespace pelrano {
namespace {

void expectCForm()
{
    const struct {
        const char* text;
        double value;
        // Counts every byte consumed, leading white space included: "  -2.5e3x" uses 2 + 6 = 8. It
        // is 0 when no number was found, and an exponent without digits is left out, so "1e" uses
        // 1.
        std::size_t used;
    } reads[] = {
        {"0.73195", 0.73195, 7}, {"  -2.5e3x", -2500.0, 8}, {"3.2.0.7", 3.2, 3},
        {"1,5", 1.0, 1},         {"abc", 0.0, 0},           {"", 0.0, 0},
        {"+.5", 0.5, 3},         {"0x10", 16.0, 4},         {"1e", 1.0, 1},
        {"-.5e-1z", -0.05, 6},   {"\t\n 12", 12.0, 5},      {"-0x1p3", -8.0, 6},
        {"+-1", 0.0, 0},         {"4.9e-324", 4.9e-324, 8}, {"1e-400", 0.0, 6},
    };
    for (const auto& c : reads) {
        std::size_t used = 99;
        EXPECT_DOUBLE_EQ(readCNumber(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    std::size_t used = 0;
    EXPECT_TRUE(std::isinf(readCNumber("-1e400", &used)) && used == 6);
    EXPECT_TRUE(std::isnan(readCNumber(" nan", &used)) && used == 4);
    // A view is read up to its end, not past it into the bytes that follow.
    EXPECT_DOUBLE_EQ(readCNumber(std::string_view("12.75", 4)), 12.7);

    // 2.5 without decimals lies halfway and goes to the even digit, "2". A decimals value of -1
    // gives the same form as 0.
    const struct {
        double value;
        int decimals;
        const char* text;
    } writes[] = {
        {0.5, 6, "0.500000"}, {1234567.25, 2, "1234567.25"},      {-3.14159, 3, "-3.142"}, {2.5, 0, "2"},
        {7.0, -1, "7"},       {1e20, 0, "100000000000000000000"},
    };
    for (const auto& c : writes)
        EXPECT_EQ(writeCNumber(c.value, c.decimals), c.text) << c.value;
    EXPECT_EQ(writeCNumber(std::numeric_limits<double>::infinity(), 2), "inf");
    // What is written reads back to the same value.
    EXPECT_DOUBLE_EQ(readCNumber(writeCNumber(1778924400.123456, 6)), 1778924400.123456);
}

TEST(CNumbersTest, ReadsAndWritesThePointFormInEveryLocale)
{
    expectCForm();
    for (const char* name : test::kCommaLocales) {
        SCOPED_TRACE(name);
        const test::ScopedLocale locale(name, LC_ALL);
        // Ends the test here, since running the checks under an unchanged locale would prove
        // nothing.
        ASSERT_TRUE(locale.ok()) << name << " is not installed (scripts/deps.sh generates it)";
        expectCForm();
    }
}

} // namespace
} // namespace pelrano
