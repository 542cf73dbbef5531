// Numbers read from the members of a read document (HashTable::getInt and getDouble, and the
// entries' own getInt and getDouble): the same whether the member's text object is made yet or
// not, in both of the reader's modes, at the top and nested, whatever the process's locale.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/lists/hash_table.h"
#include "core/parsers/json_parser.h"
#include "support/scoped_locale.h"
#include "tests/core/support/data_test_support.h"
#include "tests/core/support/text_helpers.h"

namespace pelrano {
namespace {

using test::bufferOf;
using test::fromUtf8;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct NumberCase {
    const char* json; // the member's value as the document has it
    bool isText;      // getInt and getDouble answer (a text value)
    std::int32_t integer;
    double real;
};

// clang-format off
const NumberCase kNumberCases[] = {
    {"0", true, 0, 0.0},
    {"42", true, 42, 42.0},
    {"-17", true, -17, -17.0},
    {"2147483647", true, 2147483647, 2147483647.0},
    {"2147483648", true, 2147483647, 2147483648.0},
    {"-2147483649", true, -2147483647 - 1, -2147483649.0},
    {"99999999999999999999", true, 2147483647, 1e20},
    {"1.5", true, 1, 1.5},
    {"-0.25", true, 0, -0.25},
    {"1e3", true, 1, 1000.0},
    {"-1.5e+3", true, -1, -1500.0},
    {"2.5E-2", true, 2, 0.025},
    {"1e400", true, 1, kInf},
    {"-1e400", true, -1, -kInf},
    {"4.9e-324", true, 4, 4.9e-324},
    {"1e-400", true, 1, 0.0},
    {"5.", true, 5, 5.0},
    {"-", true, 0, 0.0},
    {"-x", true, 0, 0.0},
    {"true", true, 0, 0.0},
    {"null", true, 0, 0.0},
    {"12abc", true, 12, 12.0},
    {"\"+3\"", true, 3, 3.0},
    {"\".5\"", true, 0, 0.5},
    {"\"  12 pages\"", true, 12, 12.0},
    {"\"\\t-7\"", true, -7, -7.0},
    {"\"0x1A\"", true, 0, 26.0},
    {"\"inf\"", true, 0, kInf},
    {"\"-Infinity\"", true, 0, -kInf},
    {"\"nan\"", true, 0, kNaN},
    {"\"1,5\"", true, 1, 1.0},
    {"\"1_000\"", true, 1, 1.0},
    {"\"1\\u0032\"", true, 12, 12.0},
    {"\"12\\u20ac\"", true, 12, 12.0},
    {"\"12\xE2\x82\xAC\"", true, 12, 12.0},
    {"\"3\xC3\xA9\"", true, 3, 3.0},
    {"\"\xC3\xA9" "3\"", true, 0, 0.0},
    {"\"\\u0663\"", true, 0, 0.0},
    {"\"7\\u00008\"", true, 78, 78.0},
    {"\"\"", true, 0, 0.0},
    {"\"\\u0000\"", true, 0, 0.0},
    // Past the room of a number's prefix: read through the text's 8-bit form.
    {"0000000000000000000000000000000000000000000000000000000000000000000012", true, 12, 12.0},
    {"\"-000000000000000000000000000000000000000000000000000000000000000000001.5e1\"", true, -1, -15.0},
    {"\"1                                                                       2\"", true, 1, 1.0},
    {"{\"v\":1}", false, 0, 0.0},
    {"[1,2]", false, 0, 0.0},
    {"[]", false, 0, 0.0},
};
// clang-format on

std::string bitsOf(double value)
{
    return std::isnan(value) ? "nan" : std::to_string(std::bit_cast<std::uint64_t>(value));
}

// How a test reads the member: numbers first, then its text, its object, and numbers again; or
// its object first; or the object changed through the getter before the numbers.
enum class Order { kNumbersFirst, kObjectFirst, kObjectChanged };

// The numbers of the member "v" of the table, read in that order, as "integer/real" lines; what
// the member's object reads for the same numbers; and the case's own expectation.
void expectNumbers(const HashTable& table, const NumberCase& c, Order order, const std::string& where)
{
    const HashTable::Entry* entry = table.findEntry(UString("v"));
    ASSERT_NE(entry, nullptr) << where;
    const auto read = [&] {
        std::int32_t byKey = -99;
        const bool found = table.getInt(byKey, "v");
        std::int32_t own = -99;
        double real = -99.0;
        const bool ownFound = entry->getInt(own);
        const bool realFound = entry->getDouble(real);
        EXPECT_EQ(found, c.isText) << where;
        EXPECT_EQ(ownFound, c.isText) << where;
        EXPECT_EQ(realFound, c.isText) << where;
        if (!c.isText) {
            EXPECT_EQ(byKey, -99) << where << ": left untouched";
            EXPECT_EQ(own, -99) << where << ": left untouched";
            EXPECT_EQ(real, -99.0) << where << ": left untouched";
        } else {
            EXPECT_EQ(own, byKey) << where;
            EXPECT_EQ(bitsOf(real), bitsOf(table.getDouble("v"))) << where;
        }
        return std::to_string(table.getInt("v")) + "/" + bitsOf(table.getDouble("v"));
    };
    // What the text object of the member reads, the numbers' way before they were read apart.
    const auto ofObject = [&] {
        const UString* text = table.getStringObject("v");
        return text == nullptr ? std::string("0/") + bitsOf(0.0)
                               : std::to_string(text->toLong()) + "/" + bitsOf(text->toDouble());
    };
    const std::string expected = std::to_string(c.integer) + "/" + bitsOf(c.real);
    switch (order) {
    case Order::kNumbersFirst: {
        EXPECT_EQ(read(), expected) << where;
        UString text;
        EXPECT_EQ(entry->getText(text), c.isText) << where;
        EXPECT_EQ(read(), expected) << where << ", after the text";
        EXPECT_EQ(ofObject(), expected) << where;
        EXPECT_EQ(read(), expected) << where << ", after the object";
        break;
    }
    case Order::kObjectFirst:
        EXPECT_EQ(ofObject(), expected) << where;
        EXPECT_EQ(read(), expected) << where;
        break;
    case Order::kObjectChanged: {
        UString* text = table.getStringObject("v");
        if (text == nullptr)
            break;
        text->assign("-31.5e1");
        EXPECT_EQ(read(), "-31/" + bitsOf(-315.0)) << where;
        break;
    }
    }
}

// Every case, read from a text and from a buffer in both modes, at the top of the document and
// nested one level down, in each order.
void expectEveryCase()
{
    for (const NumberCase& c : kNumberCases) {
        const std::string doc = std::string("{\"v\":") + c.json + ",\"o\":{\"v\":" + c.json + "}}";
        for (const auto values : {JSONParser::Values::kWhenAskedFor, JSONParser::Values::kDuringRead}) {
            for (const bool fromBytes : {true, false}) {
                for (const Order order : {Order::kNumbersFirst, Order::kObjectFirst, Order::kObjectChanged}) {
                    HashTable table;
                    DataBuffer buffer = bufferOf(doc);
                    ASSERT_TRUE(fromBytes ? JSONParser().parse(table, buffer, values)
                                          : JSONParser().parse(table, fromUtf8(doc), values))
                        << doc;
                    const std::string where = doc + (fromBytes ? " bytes" : " text") + " values " +
                                              std::to_string(static_cast<int>(values)) + " order " +
                                              std::to_string(static_cast<int>(order));
                    expectNumbers(table, c, order, where + " top");
                    const HashTable* nested = table.getHashTable("o");
                    ASSERT_NE(nested, nullptr) << where;
                    expectNumbers(*nested, c, order, where + " nested");
                }
            }
        }
    }
}

TEST(JSONNumbersTest, NumbersReadAsTheirTextObjectsReadThem)
{
    expectEveryCase();
}

// Numbers are read in the C form whatever the locale: the same table under a decimal comma.
TEST(JSONNumbersTest, NumbersReadTheSameInEveryLocale)
{
    for (const char* name : test::kCommaLocales) {
        SCOPED_TRACE(name);
        const test::ScopedLocale locale(name, LC_ALL);
        ASSERT_TRUE(locale.ok()) << name << " is not installed (scripts/deps.sh generates it)";
        expectEveryCase();
    }
}

} // namespace
} // namespace pelrano
