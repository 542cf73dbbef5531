#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/lists/hash_table.h"
#include "core/lists/long_list.h"
#include "core/support/text_helpers.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

using test::texts;
using test::utf8;

class Tracked : public CoreClass {
public:
    Tracked(int id, std::vector<int>& deleted) : m_id(id), m_deleted(deleted) {}
    ~Tracked() override { m_deleted.push_back(m_id); }

private:
    int m_id;
    std::vector<int>& m_deleted;
};

// A table holding one value of every kind.
class HashTableTest : public testing::Test {
protected:
    HashTableTest()
    {
        table.setString("text", "2.5");
        table.setString("upper", UString("TRUE"));
        table.setString("one", "1");
        table.setString("yes", "yes");
        table.setString("int", 42);
        table.setBool("flag", true);
        table.setDouble("real", 4.5);
        auto* inner = new HashTable();
        nested = table.put("nested", inner);
        inner->setString("inner", "x");
        list = table.put("list", new List<CoreClass>(true));
        strings = table.put("strings", new StringList());
        table.put("null", nullptr);
    }

    HashTable table;
    CoreClass* nested = nullptr;
    CoreClass* list = nullptr;
    CoreClass* strings = nullptr;
};

TEST_F(HashTableTest, TypedGettersByValueKind)
{
    struct Case {
        const char* key;
        bool boolValue;
        std::int32_t intValue;
        double doubleValue;
        const char* text; // null: no text value
    };
    const Case cases[] = {
        {"text", false, 2, 2.5, "2.5"},   {"upper", true, 0, 0.0, "TRUE"},
        {"one", true, 1, 1.0, "1"},       {"yes", false, 0, 0.0, "yes"},
        {"int", false, 42, 42.0, "42"},   {"flag", true, 0, 0.0, "true"},
        {"real", false, 0, 4.5, nullptr}, {"nested", false, 0, 0.0, nullptr},
        {"list", false, 0, 0.0, nullptr}, {"strings", false, 0, 0.0, nullptr},
        {"null", false, 0, 0.0, nullptr}, {"missing", false, 0, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.getBool(c.key), c.boolValue) << c.key;
        EXPECT_EQ(table.getInt(c.key), c.intValue) << c.key;
        EXPECT_DOUBLE_EQ(table.getDouble(c.key), c.doubleValue) << c.key;

        UString out("untouched");
        const bool hasText = table.getString(out, c.key);
        EXPECT_EQ(hasText, c.text != nullptr) << c.key;
        EXPECT_EQ(utf8(out), c.text == nullptr ? "" : c.text) << c.key;
        EXPECT_EQ(table.getStringObject(c.key) != nullptr, c.text != nullptr) << c.key;

        bool flag = true;
        std::int32_t number = -5;
        EXPECT_EQ(table.getBool(flag, c.key), c.text != nullptr) << c.key;
        EXPECT_EQ(table.getInt(number, c.key), c.text != nullptr) << c.key;
        if (c.text == nullptr) {
            EXPECT_TRUE(flag) << c.key; // untouched
            EXPECT_EQ(number, -5) << c.key;
        } else {
            EXPECT_EQ(flag, c.boolValue) << c.key;
            EXPECT_EQ(number, c.intValue) << c.key;
        }
    }
}

TEST_F(HashTableTest, ObjectGettersAndContains)
{
    EXPECT_EQ(table.getHashTable("nested"), nested);
    EXPECT_EQ(table.getHashTable("list"), nullptr);
    EXPECT_EQ(table.getList("list"), list);
    EXPECT_EQ(table.getList("nested"), nested); // a table is a list of entries too
    EXPECT_EQ(table.getList("strings"), nullptr);
    EXPECT_EQ(table.getStringList("strings"), strings);
    EXPECT_EQ(table.getStringList("text"), nullptr);
    EXPECT_EQ(table.getHashTable("nested")->getStringObject("inner") != nullptr, true);
    EXPECT_TRUE(table.contains("text"));
    EXPECT_FALSE(table.contains("null")); // a null value counts as absent
    EXPECT_FALSE(table.contains("missing"));
    UString out;
    EXPECT_EQ(utf8(table.stringOf(out, "flag")), "true");
}

TEST_F(HashTableTest, UsedKeysFollowLookups)
{
    HashTable small;
    small.setString("a", "1");
    small.setString("b", "2");
    small.setString("c", "3");
    small.getInt("a"); // marks a
    small.clearUsedFlags();
    small.getString(*std::make_unique<UString>(), "a");
    EXPECT_TRUE(small.contains("c")); // contains marks the entry too
    StringList unused;
    StringList used;
    unused.append("stale");
    small.unusedKeys(unused);
    small.usedKeys(used);
    EXPECT_EQ(texts(unused), (std::vector<std::string>{"b"}));
    EXPECT_EQ(texts(used), (std::vector<std::string>{"a", "c"}));
}

TEST(HashTableReplaceTest, PutUnderAnExistingKeyMovesItToTheEnd)
{
    std::vector<int> deleted;
    {
        HashTable table;
        table.put("a", new Tracked(1, deleted));
        table.put(UString("b"), new Tracked(2, deleted));
        table.put("a", new Tracked(3, deleted));
        EXPECT_EQ(deleted, (std::vector<int>{1}));
        ASSERT_EQ(table.count(), 2);
        EXPECT_EQ(utf8(table.get(0)->key()), "b");
        EXPECT_EQ(utf8(table.get(1)->key()), "a");
        EXPECT_EQ(table.findEntry(UString("A")), nullptr); // keys are exact
        auto* inner = new HashTable();
        table.put("inner", inner);
        inner->put("deep", new Tracked(4, deleted));
        deleted.clear();
    }
    // Deleting the table deletes every value, nested tables included.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<int>{2, 3, 4}));
}

// Every ordinary put keeps a copy of its key inside the entry itself, not in a text of its own.
TEST(HashTableReplaceTest, OrdinaryEntriesHoldTheirKeyInside)
{
    HashTable table;
    UString key("b");
    table.put("a", new HashTable());
    table.put(key, nullptr);
    table.setString("c", "text");
    table.adopt(UString("d"), std::make_unique<LongList>());
    key = UString("changed");
    ASSERT_EQ(table.count(), 4);
    const char* names[] = {"a", "b", "c", "d"};
    for (std::int32_t i = 0; i < table.count(); ++i) {
        const HashTable::Entry* entry = table.get(i);
        EXPECT_EQ(utf8(entry->key()), names[i]);
        const auto* start = reinterpret_cast<const char*>(entry);
        const auto* at = reinterpret_cast<const char*>(&entry->key());
        EXPECT_TRUE(at >= start && at < start + sizeof(HashTable::Entry) + sizeof(UString)) << names[i];
    }
}

TEST(HashTableReplaceTest, NumbersReadFromTheirLeadingDigits)
{
    HashTable table;
    table.setString("mixed", "12abc");
    table.setString("letters", "abc");
    table.setString("negative", -5);
    table.setDouble("third", 1.0 / 3.0);
    EXPECT_EQ(table.getInt("mixed"), 12);
    EXPECT_EQ(table.getInt("letters"), 0);
    EXPECT_EQ(table.getInt("missing"), 0);
    EXPECT_EQ(utf8(*table.getStringObject("negative")), "-5");
    EXPECT_EQ(table.getDouble("negative"), -5.0);
    EXPECT_EQ(table.getDouble("third"), 1.0 / 3.0);
}

TEST(HashTableReplaceTest, EntriesDescribeKeyThenValue)
{
    HashTable table;
    auto* numbers = new LongList();
    numbers->appendValue(7);
    table.put("k", numbers);
    table.put("empty", nullptr);
    StringList lines;
    table.describe(lines);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"k", "7", "empty"}));
}

} // namespace
} // namespace pelrano
