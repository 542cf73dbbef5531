#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/lists/c_key_value_list.h"
#include "core/lists/hash_table.h"
#include "core/lists/key_value_list.h"
#include "core/support/text_helpers.h"
#include "core/text/ustring.h"
#include "tests/core/support/app_error.h"

namespace pelrano {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using test::utf8;

Pairs pairs(const KeyValueList& list)
{
    Pairs out;
    for (std::int32_t i = 0; i < list.count(); ++i)
        out.emplace_back(utf8(list.keyAt(i)), utf8(list.valueAt(i)));
    return out;
}

// Entries appended as they come (repeated keys kept).
KeyValueList makeKeyValueList(const Pairs& entries)
{
    KeyValueList list;
    for (const auto& [key, value] : entries)
        list.add(key.c_str(), value.c_str());
    return list;
}

TEST(KeyValueListTest, PutReplacesAndMovesTheKeyToTheEnd)
{
    KeyValueList list;
    list.put("a", "1");
    list.put("b", UString("2"));
    list.put(UString("a"), UString("3"));
    EXPECT_EQ(pairs(list), (Pairs{{"b", "2"}, {"a", "3"}}));
    list.add("a", "4");
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(utf8(list.valueOf("a")), "3");
    EXPECT_EQ(list.find(UString("a")), list.get(1));
    EXPECT_TRUE(list.contains(UString("b")));
    EXPECT_FALSE(list.contains(UString("B")));
    EXPECT_EQ(list.findByKeyPrefix(UString("")), nullptr);
    EXPECT_EQ(list.findByValue(UString("4")), list.get(2));

    KeyValue* held = list.get(0);
    EXPECT_EQ(list.put(held), held); // putting an entry it holds only moves it
    EXPECT_EQ(pairs(list), (Pairs{{"a", "3"}, {"a", "4"}, {"b", "2"}}));
}

TEST(KeyValueListTest, TypedPuts)
{
    struct Case {
        const char* name;
        std::function<KeyValue*(KeyValueList&)> put;
        std::string key;
        std::string value;
        int type;
    };
    const Case cases[] = {
        {"text", [](KeyValueList& l) { return l.put("k", "v"); }, "k", "v", 0},
        {"int", [](KeyValueList& l) { return l.put("n", 5); }, "n", "5", 1},
        {"int by string", [](KeyValueList& l) { return l.put(UString("n"), -12); }, "n", "-12", 1},
        {"real", [](KeyValueList& l) { return l.put("r", 2.5); }, "r", "2.5000000000", 1},
        {"negative real", [](KeyValueList& l) { return l.put("r", -0.25); }, "r", "-0.2500000000", 1},
        {"pair", [](KeyValueList& l) { return l.put(UString("p"), -1.7, 2.9); }, "p", "-1,2", 2},
        {"huge pair", [](KeyValueList& l) { return l.put(UString("p"), 1e20, -1e20); }, "p",
         "2147483647,-2147483648", 2},
        {"number key", [](KeyValueList& l) { return l.put(7, "v"); }, "7", "v", 0},
        {"number key, string value", [](KeyValueList& l) { return l.put(-3, UString("w")); }, "-3", "w", 0},
    };
    for (const Case& c : cases) {
        KeyValueList list;
        const KeyValue* entry = c.put(list);
        EXPECT_EQ(utf8(entry->key), c.key) << c.name;
        EXPECT_EQ(utf8(entry->value), c.value) << c.name;
        EXPECT_EQ(entry->type, c.type) << c.name;
    }
}

TEST(KeyValueListTest, TextAndMissingValues)
{
    UString out("old");
    EXPECT_EQ(utf8(makeKeyValueList({{"a", "1"}, {"b", "2"}}).toText(out)), "a=1\r\nb=2");
    EXPECT_EQ(utf8(KeyValueList().toText(out)), "");

    KeyValueList list = makeKeyValueList({{"a", "1"}});
    const UString& missing = list.valueOf("zz");
    EXPECT_TRUE(missing.isEmpty());
    list.put("zz", "now there");
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_EQ(&list.valueOf(UString("other")), &missing);

    list.setName(UString("params"));
    EXPECT_EQ(utf8(list.name()), "params");
}

TEST(KeyValueListTest, IsEqual)
{
    struct Case {
        Pairs a;
        Pairs b;
        bool expected;
    };
    const Case cases[] = {
        {{{"a", "1"}, {"b", "2"}}, {{"b", "2"}, {"a", "1"}}, true},
        {{{"a", "1"}, {"a", "1"}}, {{"a", "1"}, {"a", "2"}}, true}, // first entry of each key
        {{{"a", "1"}, {"a", "2"}}, {{"a", "1"}, {"a", "1"}}, false},
        {{{"a", "1"}}, {{"a", "1"}, {"b", "2"}}, false},
        {{{"a", "1"}}, {{"A", "1"}}, false},
        {{}, {}, true},
    };
    for (const Case& c : cases) {
        const KeyValueList a = makeKeyValueList(c.a);
        const KeyValueList b = makeKeyValueList(c.b);
        EXPECT_EQ(a.isEqual(&b), c.expected)
            << ::testing::PrintToString(c.a) << ::testing::PrintToString(c.b);
    }
    const HashTable table;
    EXPECT_FALSE(KeyValueList().isEqual(&table));
    EXPECT_FALSE(KeyValueList().isEqual(nullptr));
}

TEST(KeyValueListTest, Removals)
{
    KeyValueList byValue = makeKeyValueList({{"a", "x"}, {"b", "x"}, {"c", "y"}});
    byValue.removeByValue(UString("x"));
    EXPECT_EQ(pairs(byValue), (Pairs{{"c", "y"}}));

    KeyValueList byKey = makeKeyValueList({{"k", "1"}, {"m", "2"}, {"k", "3"}});
    byKey.remove("k");
    EXPECT_EQ(pairs(byKey), (Pairs{{"m", "2"}, {"k", "3"}}));
    byKey.remove("absent");
    EXPECT_EQ(byKey.count(), 2);

    EXPECT_EQ(appErrorOf([&] { byKey.keyAt(2); }).code, 100);
    EXPECT_EQ(appErrorOf([&] { byKey.valueAt(-1); }).code, 100);
}

TEST(KeyValueListTest, CopiesAndTables)
{
    KeyValueList source;
    source.put("n", 1);
    source.add("n", "x");
    KeyValueList copy;
    copy.appendCopies(source);
    ASSERT_EQ(copy.count(), 2);
    EXPECT_EQ(copy.get(0)->type, KeyValue::kNumber);
    EXPECT_NE(copy.get(0), source.get(0));

    HashTable table;
    table.setString("text", "v");
    table.setDouble("number", 1.5);
    auto* nested = new HashTable();
    table.put("nested", nested);
    table.setString("int", 3);
    KeyValueList fromTable;
    fromTable.setFrom(table);
    EXPECT_EQ(pairs(fromTable), (Pairs{{"text", "v"}, {"int", "3"}}));
}

TEST(CKeyValueListTest, PutFindAndCopies)
{
    CKeyValueList list;
    list.add("Subject", "one");
    list.add("From", "a@b");
    list.add("Subject", "two");
    ASSERT_EQ(list.count(), 2);
    EXPECT_STREQ(list.get(0)->key.c_str(), "From");
    EXPECT_STREQ(list.find("Subject")->value.c_str(), "two");
    EXPECT_EQ(list.find("subject"), nullptr);
    EXPECT_EQ(list.find(nullptr), nullptr);
    list.add(nullptr, "empty key");
    EXPECT_EQ(list.find(""), list.get(2));
    EXPECT_EQ(list.find(nullptr), list.get(2));

    CKeyValueList copy;
    copy.appendCopies(list);
    ASSERT_EQ(copy.count(), 3);
    EXPECT_NE(copy.get(1), list.get(1));
    EXPECT_STREQ(copy.get(1)->value.c_str(), "two");
}

} // namespace
} // namespace pelrano
