// Several threads reading one parsed document at once, without a lock, in both of the reader's
// modes: every value, through every getter, by key and by entry.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/lists/hash_table.h"
#include "core/parsers/json_parser.h"
#include "core/text/list.h"
#include "core/text/string_list.h"
#include "tests/core/support/data_test_support.h"
#include "tests/core/support/text_helpers.h"

namespace pelrano {
namespace {

using test::bufferOf;
using test::utf8;

// Members of every kind at the top, where the reader defers them when asked to: objects with
// numbers, texts, nested objects and arrays; texts; numbers, some of 70 digits and more; arrays
// of texts and objects.
std::string threadsDocument(int members)
{
    std::string doc = "{";
    for (int i = 0; i < members; ++i) {
        const std::string n = std::to_string(i);
        doc += (i > 0 ? ",\"m" : "\"m") + n + "\":";
        switch (i % 4) {
        case 0:
            doc += "{\"id\":" + n + ",\"name\":\"Auftrag " + n + " f\xC3\xBCr \\u20ac\",\"ratio\":-1.5e+" +
                   std::to_string(i % 5) + ",\"flag\":true,\"inner\":{\"deep\":\"x" + n + "\",\"n\":" + n +
                   ".25},\"list\":[1,\"a\",{\"k\":\"v" + n + "\"}]}";
            break;
        case 1:
            doc += "\"text " + n + " \xC3\xA9t\xC3\xA9\"";
            break;
        case 2:
            // Some too long for a number's prefix to be read without the text's 8-bit form.
            doc += i % 8 == 2 ? "-" + n + "e2" : i % 16 == 6 ? std::string(70, '0') + n : n;
            break;
        default:
            doc += "[\"x" + n + "\",{\"a\":" + n + "}]";
        }
    }
    return doc + "}";
}

// What a reader saw, as text, and every object it was handed, in order.
struct Reading {
    std::string text;
    std::vector<const CoreClass*> objects;
};

void readValue(const CoreClass* value, Reading& out);

// Every member through the getters by key, then through its entry, then its value.
void readTable(const HashTable& table, Reading& out)
{
    out.text += "{";
    for (std::int32_t i = 0; i < table.count(); ++i) {
        const HashTable::Entry* entry = table.get(i);
        const std::string name = utf8(entry->key());
        const char* key = name.c_str();
        UString text("unset");
        const bool isText = table.getString(text, key);
        std::int32_t number = -7;
        const bool isNumber = table.getInt(number, key);
        bool flag = false;
        const bool isFlag = table.getBool(flag, key);
        out.text += name + (isText ? "=" + utf8(text) : "-") + " i" + std::to_string(isNumber) +
                    std::to_string(number) + " " + std::to_string(table.getInt(key)) + " d" +
                    std::to_string(std::bit_cast<std::uint64_t>(table.getDouble(key))) + " b" +
                    std::to_string(isFlag) + std::to_string(flag) + std::to_string(table.getBool(key)) +
                    " c" + std::to_string(table.contains(key));
        UString copied("unset");
        out.text += entry->getText(copied) ? "=" + utf8(copied) : "-";
        std::int32_t own = -7;
        double real = -7.0;
        out.text += " k" + std::to_string(static_cast<int>(entry->kind())) + " e" +
                    std::to_string(entry->getInt(own)) + std::to_string(own) +
                    std::to_string(entry->getDouble(real)) +
                    std::to_string(std::bit_cast<std::uint64_t>(real));
        const UString* object = table.getStringObject(key);
        const HashTable* nested = table.getHashTable(key);
        const List<CoreClass>* list = table.getList(key);
        out.objects.insert(out.objects.end(), {entry->object(), object, nested, list});
        StringList lines;
        entry->describe(lines);
        out.text += " " + std::to_string(lines.count()) + ":";
        readValue(entry->object(), out);
        out.text += ";";
    }
    out.text += "}";
}

void readValue(const CoreClass* value, Reading& out)
{
    if (const auto* text = dynamic_cast<const UString*>(value)) {
        out.text += "'" + utf8(*text) + "' " + std::to_string(text->toLong());
    } else if (const auto* table = dynamic_cast<const HashTable*>(value)) {
        readTable(*table, out);
    } else if (const auto* list = dynamic_cast<const List<CoreClass>*>(value)) {
        out.text += "[";
        for (std::int32_t i = 0; i < list->count(); ++i) {
            out.objects.push_back(list->get(i));
            readValue(list->get(i), out);
            out.text += ",";
        }
        out.text += "]";
    }
}

// Two threads read every value of one read document at once, from a buffer and from a text: each
// sees what a reader alone sees, and both are handed the same objects.
void readTogether(JSONParser::Values values)
{
    const std::string doc = threadsDocument(240);
    for (const bool fromBytes : {true, false}) {
        const auto parse = [&](HashTable& table) {
            DataBuffer buffer = bufferOf(doc);
            if (fromBytes)
                return JSONParser().parse(table, buffer, values);
            return JSONParser().parse(table, test::fromUtf8(doc), values);
        };
        HashTable alone;
        ASSERT_TRUE(parse(alone));
        ASSERT_EQ(alone.count(), 240);
        Reading expected;
        readTable(alone, expected);
        for (int round = 0; round < 6; ++round) {
            HashTable table;
            ASSERT_TRUE(parse(table));
            std::latch start(2);
            Reading here;
            Reading elsewhere;
            std::thread other([&] {
                start.arrive_and_wait();
                readTable(table, elsewhere);
            });
            start.arrive_and_wait();
            readTable(table, here);
            other.join();
            const std::string form =
                std::string(fromBytes ? "bytes" : "text") + ", round " + std::to_string(round);
            EXPECT_EQ(here.text, expected.text) << form;
            EXPECT_EQ(elsewhere.text, expected.text) << form;
            EXPECT_TRUE(here.objects == elsewhere.objects) << form;
        }
    }
}

TEST(JSONThreadsTest, TwoThreadsReadEveryValueMadeWhenAskedFor)
{
    readTogether(JSONParser::Values::kWhenAskedFor);
}

TEST(JSONThreadsTest, TwoThreadsReadEveryValueMadeDuringTheRead)
{
    readTogether(JSONParser::Values::kDuringRead);
}

} // namespace
} // namespace pelrano
