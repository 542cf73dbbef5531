#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lists/long_list.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"
#include "tests/core/support/app_error.h"

namespace pelrano {
namespace {

using Values = std::vector<std::int32_t>;

LongList makeLongList(const Values& values)
{
    LongList list;
    for (std::int32_t value : values)
        list.appendValue(value);
    return list;
}

Values values(const LongList& list)
{
    Values out;
    for (std::int32_t i = 0; i < list.count(); ++i)
        out.push_back(list.valueAt(i));
    return out;
}

TEST(LongListTest, CompareAndSort)
{
    struct Case {
        std::int32_t a;
        std::int32_t b;
        bool ascending;
        std::int32_t expected;
    };
    const Case cases[] = {
        {1, 1, true, 0},  {1, 2, true, -1}, {2, 1, true, 1},
        {1, 1, false, 0}, {1, 2, false, 1}, {2, 1, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Long(c.a).compare(Long(c.b), c.ascending), c.expected) << c.a << " " << c.b;

    LongList list = makeLongList({5, -2, 9});
    list.sortValues(true);
    EXPECT_EQ(values(list), (Values{-2, 5, 9}));
    list.sortValues(false);
    EXPECT_EQ(values(list), (Values{9, 5, -2}));
}

TEST(LongListTest, JoinAndFields)
{
    struct JoinCase {
        Values values;
        const char* separator;
        std::string expected;
    };
    const JoinCase joins[] = {
        {{1, 2, 3}, ", ", "1, 2, 3"},
        {{1, 2, 3}, nullptr, "123"},
        {{-4}, ";", "-4"},
        {{}, ";", ""},
    };
    for (const JoinCase& c : joins) {
        UString out("old");
        EXPECT_EQ(makeLongList(c.values).join(out, c.separator).toMultiByte(kCodePageUTF8), c.expected);
    }

    struct FieldCase {
        const char* text;
        Values expected;
    };
    const FieldCase fields[] = {
        {"4;x;6", {4, 0, 6}},
        {"", {}},
        {" 7;-8;", {7, -8}},
        {";", {0}},
    };
    for (const FieldCase& c : fields) {
        LongList list;
        list.appendFields(UString(c.text), u';');
        EXPECT_EQ(values(list), c.expected) << c.text;
    }
}

TEST(LongListTest, ValueOperations)
{
    LongList list = makeLongList({1, 2, 3});
    EXPECT_EQ(list.addValueIfAbsent(2), nullptr);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.addValueIfAbsent(4)->value, 4);
    EXPECT_EQ(list.indexOfValue(3), 2);
    EXPECT_EQ(list.indexOfValue(9), -1);
    EXPECT_TRUE(list.containsValue(4));
    list.insertValueAt(0, 0);
    list.setValueAt(1, 10);
    list.appendLong(Long(11));
    EXPECT_EQ(values(list), (Values{0, 10, 2, 3, 4, 11}));
    EXPECT_EQ(list.lastValue(), 11);

    const LongList other = makeLongList({2, 99, 2});
    list.appendNewValues(other);
    EXPECT_EQ(values(list), (Values{0, 10, 2, 3, 4, 11, 99}));
    list.appendValues(makeLongList({5, 5}));
    list.appendCopies(makeLongList({6}));
    EXPECT_EQ(values(list), (Values{0, 10, 2, 3, 4, 11, 99, 5, 5, 6}));
    list.appendValues(list); // doubles once, not forever
    EXPECT_EQ(list.count(), 20);

    EXPECT_TRUE(makeLongList({1, 2, 2}).sameValues(makeLongList({2, 1, 1})));
    EXPECT_FALSE(makeLongList({1, 2}).sameValues(makeLongList({1, 2, 2})));
    EXPECT_FALSE(makeLongList({1, 2}).sameValues(makeLongList({1, 3})));
}

TEST(LongListTest, RemovingValues)
{
    LongList list = makeLongList({7, 1, 7, 2});
    list.removeValue(7);
    EXPECT_EQ(values(list), (Values{1, 7, 2}));
    list.removeValue(42);
    EXPECT_EQ(values(list), (Values{1, 7, 2}));

    LongList twice = makeLongList({7, 7, 1, 7, 2});
    twice.removeValuesOf(makeLongList({7, 2}));
    EXPECT_EQ(values(twice), (Values{1}));
}

TEST(LongListTest, IndexErrors)
{
    LongList list = makeLongList({1, 2});
    EXPECT_EQ(appErrorOf([&] { list.valueAt(2); }).code, 100);
    EXPECT_EQ(appErrorOf([&] { list.valueAt(-1); }).code, 100);
    EXPECT_EQ(appErrorOf([&] { list.setValueAt(2, 0); }).code, 100);
    EXPECT_EQ(appErrorOf([&] { list.insertValueAt(5, 3); }).code, 100);
    EXPECT_EQ(appErrorOf([&] { LongList().lastValue(); }).code, 100);
    EXPECT_EQ(values(list), (Values{1, 2}));
}

TEST(LongListTest, DescribesItsValues)
{
    const LongList list = makeLongList({7, 8});
    StringList lines;
    list.describe(lines);
    ASSERT_EQ(lines.count(), 2);
    EXPECT_EQ(lines.get(0)->toMultiByte(kCodePageUTF8), std::string("7"));
    EXPECT_EQ(lines.get(1)->toMultiByte(kCodePageUTF8), std::string("8"));
    UString text;
    EXPECT_EQ(list.toString(text, false).toMultiByte(kCodePageUTF8), std::string("78"));
}

} // namespace
} // namespace pelrano
