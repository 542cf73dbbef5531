#include "core/parsers/json_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/lists/hash_table.h"
#include "core/text/code_page.h"
#include "core/text/list.h"
#include "tests/core/support/app_error.h"
#include "tests/core/support/data_test_support.h"
#include "tests/core/support/text_helpers.h"

namespace pelrano {
namespace {

using test::bufferOf;
using test::fromUtf8;
using test::utf8;

// A compact description of a parsed value: 'text' for strings, {k:v,...} for tables in member
// order, [a,b] for lists.
std::string describeValue(const CoreClass* value);

std::string describeTable(const HashTable& table)
{
    std::string out = "{";
    for (std::int32_t i = 0; i < table.count(); ++i) {
        if (i > 0)
            out += ",";
        const auto* entry = table.get(i);
        out += utf8(entry->key()) + ":" + describeValue(entry->object());
    }
    return out + "}";
}

std::string describeValue(const CoreClass* value)
{
    if (const auto* text = dynamic_cast<const UString*>(value))
        return "'" + utf8(*text) + "'";
    if (const auto* table = dynamic_cast<const HashTable*>(value))
        return describeTable(*table);
    if (const auto* list = dynamic_cast<const List<CoreClass>*>(value)) {
        std::string out = "[";
        for (std::int32_t i = 0; i < list->count(); ++i)
            out += (i > 0 ? "," : "") + describeValue(list->get(i));
        return out + "]";
    }
    return "?";
}

struct Case {
    const char* input;
    bool result;
    const char* table;
};

// Each input is read as text and as the same bytes in a buffer; both must give the table.
template <std::size_t N> void expectTables(const Case (&cases)[N])
{
    const JSONParser parser;
    for (const Case& c : cases) {
        HashTable table;
        EXPECT_EQ(parser.parse(table, fromUtf8(c.input)), c.result) << c.input;
        EXPECT_EQ(describeTable(table), c.table) << c.input;
        DataBuffer buffer = bufferOf(c.input);
        HashTable fromBytes;
        EXPECT_EQ(parser.parse(fromBytes, buffer), c.result) << c.input;
        EXPECT_EQ(describeTable(fromBytes), c.table) << c.input;
    }
}

TEST(JSONParserTest, TokensNestingAndArrays)
{
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n{\"a\": \"x\", \"b\": 12}", true, "{a:'x',b:'12'}"},
        {"{\"t\":true,\"n\":null,\"f\":false}", true, "{t:'true',n:'null',f:'false'}"},
        {"{\"neg\": -5, \"frac\": 1.5, \"exp\": -2.5e+10, \"big\": 1E3}", true,
         "{neg:'-5',frac:'1.5',exp:'-2.5e+10',big:'1E3'}"},
        {"{\"o\": {\"p\": \"q\"}, \"r\": \"s\"}", true, "{o:{p:'q'},r:'s'}"},
        {"{\"o\":{\"p\":{\"q\":1}},\"r\":2}", true, "{o:{p:{q:'1'}},r:'2'}"},
        {"{\"l\": [\"a\", \"b\"]}", true, "{l:['a','b']}"},
        {"{\"k\": [{\"a\": 1}, {\"b\": \"2\"}], \"z\": 0}", true, "{k:[{a:'1'},{b:'2'}],z:'0'}"},
        {"{\"l\":[1,2]}", true, "{l:['1','2']}"},
        {"{\"l\":[-1,2.5,x]}", true, "{l:['-1','2.5','x']}"},
        {"{\"l\":[[1,2],[3,4]],\"after\":1}", true, "{l:['1','2'],after:'1'}"},
        {"{\"e\":[],\"v\":1}", true, "{e:[],v:'1'}"},
        {"{\"n\":5}", true, "{n:'5'}"},
        {"{\"a\":1,\"a\":2}", true, "{a:'2'}"},
        {"{\"a\":\"x\"", true, "{a:'x'}"},
        {"{\"a\":", false, "{}"},
        {"{}", false, "{}"},
        {"no object here", false, "{}"},
        {"", false, "{}"},
        {"{\"a\" \"b\" : 1}", true, "{a:'1'}"},
        {"{,,\"a\"::\"x\",}", true, "{a:'x'}"},
        {"{\"k\\\"ey\":\"v\", \"b}\":\"w\"}", true, "{k\"ey:'v',b}:'w'}"},
        {"[1,2] {\"a\":1}", true, "{a:'1'}"},
    };
    expectTables(cases);
}

// A name read again replaces the earlier member, which moves to the end, in small and in wide
// objects, and members already in the table are replaced the same way.
TEST(JSONParserTest, RepeatedNamesReplaceAndMoveToTheEnd)
{
    std::string wide = "{";
    std::string order = "{";
    for (int i = 0; i < 20; ++i)
        wide += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    wide += "\"m3\":\"x\",\"m0\":\"y\",\"m3\":\"z\"}";
    for (int i = 1; i < 20; ++i) {
        if (i != 3)
            order += "m" + std::to_string(i) + ":'" + std::to_string(i) + "',";
    }
    order += "m0:'y',m3:'z'}";
    const Case cases[] = {
        {"{\"a\":1,\"b\":2,\"a\":3}", true, "{b:'2',a:'3'}"},
        {"{\"a\":1,\"b\":2,\"a\":[4],\"c\":{\"a\":5,\"a\":6}}", true, "{b:'2',a:['4'],c:{a:'6'}}"},
        {wide.c_str(), true, order.c_str()},
    };
    expectTables(cases);

    HashTable table;
    table.setString("a", "old");
    table.setString("z", "kept");
    EXPECT_TRUE(JSONParser().parse(table, fromUtf8("{\"a\":\"new\",\"b\":1}")));
    EXPECT_EQ(describeTable(table), "{z:'kept',a:'new',b:'1'}");
}

// Names whose hashes share their low bits crowd one run of the search for names read again; the
// members kept are still the latest of each name, in the order put would leave them.
TEST(JSONParserTest, NamesSharingHashBitsReplaceAsAnyOther)
{
    // 300 distinct names search through 1024 slots; each of these lands on the same one.
    constexpr std::size_t kNames = 300;
    constexpr std::uint32_t kMask = 1023;
    const auto lowBits = [](const std::string& name) {
        const std::u16string units(name.begin(), name.end());
        return static_cast<std::uint32_t>(std::hash<std::u16string_view>()(units)) & kMask;
    };
    std::vector<std::string> names;
    const std::uint32_t target = lowBits("n0");
    for (int i = 0; names.size() < kNames; ++i) {
        const std::string name = "n" + std::to_string(i);
        if (lowBits(name) == target)
            names.push_back(name);
    }
    std::string text = "{";
    for (std::size_t i = 0; i < kNames; ++i)
        text += "\"" + names[i] + "\":" + std::to_string(i) + ",";
    text += "\"" + names[5] + "\":\"a\",\"" + names[200] + "\":\"b\",\"" + names[5] + "\":\"c\",";
    text += "\"" + names[7] + "\":\"p\",\"" + names[7] + "\":\"q\"}";
    std::string order = "{";
    for (std::size_t i = 0; i < kNames; ++i) {
        if (i != 5 && i != 7 && i != 200)
            order += names[i] + ":'" + std::to_string(i) + "',";
    }
    order += names[200] + ":'b'," + names[5] + ":'c'," + names[7] + ":'q'}";
    const Case cases[] = {{text.c_str(), true, order.c_str()}};
    expectTables(cases);
}

TEST(JSONParserTest, StringEscapes)
{
    const Case cases[] = {
        {R"({"s":"a\"b"})", true, "{s:'a\"b'}"},
        {R"({"s":"back\\slash\/"})", true, "{s:'back\\slash/'}"},
        {R"({"s":"\b\f\n\r\t"})", true, "{s:'\b\f\n\r\t'}"},
        {R"({"s":"caf\u00e9 \u20AC"})", true, "{s:'caf\xC3\xA9 \xE2\x82\xAC'}"},
        {R"({"s":"\ud83d\ude00!"})", true, "{s:'\xF0\x9F\x98\x80!'}"},
        {R"({"s":"ends \\"})", true, "{s:'ends \\'}"},
        {R"({"s":"bad \x escape","t":1})", true, "{s:'bad ',t:'1'}"},
        {R"({"s":"lone \ud83d here","t":1})", true, "{s:'lone ',t:'1'}"},
        {R"({"s":"short \u12"})", true, "{s:'short '}"},
        {"{\"s\":\"raw caf\xC3\xA9 \xF0\x9F\x98\x80 and \\u0041\"}", true,
         "{s:'raw caf\xC3\xA9 \xF0\x9F\x98\x80 and A'}"},
    };
    expectTables(cases);
}

// The bytes of a buffer are read as their text: UTF-8 when a byte-order mark or the first
// character outside ASCII says so (a broken sequence after that becomes U+FFFD), otherwise one
// character per byte; a byte-order mark of UTF-16 is followed; a 0 byte ends the text.
TEST(JSONParserTest, BufferBytesAreReadAsTheirText)
{
    using namespace std::string_literals;
    const struct {
        std::string bytes;
        const char* table;
    } cases[] = {
        {"{\"s\":\"caf\xC3\xA9\"}", "{s:'caf\xC3\xA9'}"},
        {"{\"s\":\"caf\xE9\",\"t\":1}", "{s:'caf\xC3\xA9',t:'1'}"},
        {"{\"a\":\"\xC3\xA9\",\"b\":\"x\xFFy\xE2\x82\"}", "{a:'\xC3\xA9',b:'x\xEF\xBF\xBDy\xEF\xBF\xBD'}"},
        {"{\"a\":\"\x01\",\"b\":\"\xC3\xA9\"}", "{a:'\x01',b:'\xC3\x83\xC2\xA9'}"},
        {"{\"a\":\"x\",\0\"b\":1}"s, "{a:'x'}"},
        {"\xEF\xBB\xBF{\"a\":\"\xE9\"}", "{a:'\xEF\xBF\xBD'}"},
        {"\xFF\xFE{\0\"\0a\0\"\0:\0\"\0\xE9\0\"\0}\0"s, "{a:'\xC3\xA9'}"},
        {"{\"a\":1,\"\\u0061\":2,\"\xC3\xA9\":3,\"\\u00e9\":4}", "{a:'2',\xC3\xA9:'4'}"},
        {"{\"a\":12\xC3\xA9,\"b\":[1\xE2\x82\xAC],\"c\":\"\\\xF0\x9F\x98\x80\"}", "{a:'12',b:['1'],c:''}"},
        {"{\"s\":\"a\tb\",\"t\":\"a\tb\\n\",\"u\":\"\xC3\xA9\"}", "{s:'a\tb',t:'a',u:'\xC3\xA9'}"},
    };
    for (const auto& c : cases) {
        DataBuffer buffer = bufferOf(c.bytes);
        HashTable table;
        EXPECT_TRUE(JSONParser().parse(table, buffer)) << c.bytes;
        EXPECT_EQ(describeTable(table), c.table) << c.bytes;
    }
}

// describeTable with the code page tag of every name and text.
std::string describeTagged(const CoreClass* value)
{
    if (const auto* text = dynamic_cast<const UString*>(value))
        return "'" + utf8(*text) + "'" + std::to_string(text->getCodePage());
    if (const auto* list = dynamic_cast<const List<CoreClass>*>(value);
        list != nullptr && dynamic_cast<const HashTable*>(value) == nullptr) {
        std::string out = "[";
        for (std::int32_t i = 0; i < list->count(); ++i)
            out += (i > 0 ? "," : "") + describeTagged(list->get(i));
        return out + "]";
    }
    const auto* table = dynamic_cast<const HashTable*>(value);
    if (table == nullptr)
        return "?";
    std::string out = "{";
    for (std::int32_t i = 0; i < table->count(); ++i) {
        const auto* entry = table->get(i);
        out += (i > 0 ? "," : "") + utf8(entry->key()) + std::to_string(entry->key().getCodePage()) + ":" +
               describeTagged(entry->object());
    }
    return out + "}";
}

// The members of one read under the same name share one key. It stays whole for every entry
// left when others under it are replaced, removed or deleted with their table, or when the
// read's table goes first, and the last one is deleted on another thread. A name written with
// an escape reads the same as its plain twin.
TEST(JSONParserTest, SharedNamesOutliveTheEntriesThatShareThem)
{
    for (const auto values : {JSONParser::Values::kDuringRead, JSONParser::Values::kWhenAskedFor}) {
        DataBuffer buffer = bufferOf(R"({"jobs":[{"id":"1","name":"a"},{"id":"2","name":"b"},)"
                                     R"({"id":"3","na\u006De":"c"}],"id":"top"})");
        auto table = std::make_unique<HashTable>();
        ASSERT_TRUE(JSONParser().parse(*table, buffer, values));
        List<CoreClass>* jobs = table->getList("jobs");
        ASSERT_NE(jobs, nullptr);
        ASSERT_EQ(jobs->count(), 3);
        auto* first = dynamic_cast<HashTable*>(jobs->get(0));
        auto* second = dynamic_cast<HashTable*>(jobs->get(1));
        auto* third = dynamic_cast<HashTable*>(jobs->get(2));
        ASSERT_TRUE(first != nullptr && second != nullptr && third != nullptr);
        EXPECT_EQ(&first->get(0)->key(), &second->get(0)->key());
        EXPECT_EQ(&first->get(1)->key(), &second->get(1)->key());
        EXPECT_EQ(utf8(third->get(1)->key()), "name");
        EXPECT_STREQ(second->get(0)->key().text8(), "id");

        first->setString("id", "changed"); // replaces the entry made under the shared name
        EXPECT_EQ(describeTable(*first), "{name:'a',id:'changed'}");
        first->deleteAt(0);
        jobs->deleteAt(0);
        EXPECT_EQ(describeTable(*second), "{id:'2',name:'b'}");
        std::unique_ptr<CoreClass> kept(jobs->removeAt(0));
        table.reset();
        auto* alone = static_cast<HashTable*>(kept.get());
        EXPECT_EQ(describeTable(*alone), "{id:'2',name:'b'}");
        UString name;
        EXPECT_TRUE(alone->getString(name, "name"));
        EXPECT_EQ(utf8(name), "b");
        std::thread elsewhere([&kept] { kept.reset(); });
        elsewhere.join();
    }
}

// A key's 8-bit form stays valid and the same while its entries live: converting the key of
// another entry under the same name, or the same key in another code page, changes nothing a
// pointer from it reads.
TEST(JSONParserTest, KeysKeepTheirEightBitForms)
{
    for (const auto values : {JSONParser::Values::kDuringRead, JSONParser::Values::kWhenAskedFor}) {
        DataBuffer buffer = bufferOf(R"({"jobs":[{"größe-des-auftrags":"1","ελληνικό-όνομα-μέλους":"2"},)"
                                     R"({"größe-des-auftrags":"3","ελληνικό-όνομα-μέλους":"4"}]})");
        HashTable table;
        ASSERT_TRUE(JSONParser().parse(table, buffer, values));
        List<CoreClass>* jobs = table.getList("jobs");
        ASSERT_TRUE(jobs != nullptr && jobs->count() == 2);
        const auto* first = dynamic_cast<HashTable*>(jobs->get(0));
        const auto* second = dynamic_cast<HashTable*>(jobs->get(1));
        ASSERT_TRUE(first != nullptr && second != nullptr);
        const UString& size = first->get(0)->key();
        const UString& greek = first->get(1)->key();

        const char* sizeUtf8 = size.toMultiByte(kCodePageUTF8);
        const char* sizeOwn = size.text8();
        std::int64_t greekBytes = 0;
        const char* greekOwn = greek.toMultiByte(kCodePageOwn, &greekBytes);
        second->get(0)->key().toMultiByte(kCodePageBytes);
        second->get(0)->key().toMultiByte(kCodePageUTF16LE);
        second->get(1)->key().toMultiByte(kCodePageBytes);
        greek.toMultiByte(kCodePageUTF16BE);

        EXPECT_STREQ(sizeUtf8, "gr\xC3\xB6\xC3\x9F"
                               "e-des-auftrags");
        EXPECT_STREQ(sizeOwn, "gr\xF6\xDF"
                              "e-des-auftrags");
        EXPECT_EQ(std::string(greekOwn, static_cast<std::size_t>(greekBytes)), "ελληνικό-όνομα-μέλους");
        EXPECT_EQ(size.toMultiByte(kCodePageUTF8), sizeUtf8);
        EXPECT_EQ(second->get(0)->key().hash(), size.hash());
    }
}

// Two threads read every key and text of one read document at once, without a lock, each
// converting the shared keys into its own code pages, and both get the right texts.
TEST(JSONParserTest, ThreadsReadOneDocumentWithoutALock)
{
    const std::vector<std::string> names = {"größe-des-auftrags", "ελληνικό-όνομα-μέλους",
                                            "pages-printed-in-total", "id"};
    std::string json = R"({"jobs":[)";
    constexpr int kJobs = 200;
    for (int job = 0; job < kJobs; ++job) {
        json += job == 0 ? "{" : ",{";
        for (std::size_t n = 0; n < names.size(); ++n)
            json += (n == 0 ? "\"" : ",\"") + names[n] + "\":\"" + std::to_string(job) + "-wert-ü-" +
                    std::to_string(n) + "\"";
        json += "}";
    }
    json += "]}";
    DataBuffer buffer = bufferOf(json);
    HashTable table;
    ASSERT_TRUE(JSONParser().parse(table, buffer, JSONParser::Values::kDuringRead));
    const List<CoreClass>* jobs = table.getList("jobs");
    ASSERT_TRUE(jobs != nullptr && jobs->count() == kJobs);

    // What each key converts to, from copies of the keys (not shared with the document).
    const std::int32_t pages[] = {kCodePageOwn, kCodePageUTF8, kCodePageBytes, kCodePageUTF16LE};
    std::vector<std::vector<std::string>> expected(std::size(pages));
    const auto& firstJob = static_cast<const HashTable&>(*jobs->get(0));
    ASSERT_EQ(firstJob.count(), static_cast<std::int32_t>(names.size()));
    for (std::size_t p = 0; p < std::size(pages); ++p) {
        for (std::size_t n = 0; n < names.size(); ++n) {
            const UString copy(firstJob.get(static_cast<std::int32_t>(n))->key());
            ASSERT_EQ(utf8(copy), names[n]);
            std::int64_t count = 0;
            const char* bytes = copy.toMultiByte(pages[p], &count);
            expected[p].emplace_back(bytes, static_cast<std::size_t>(count));
        }
    }
    const auto readAll = [&](std::size_t firstPage) {
        int wrong = 0;
        UString text;
        for (int round = 0; round < 40; ++round) {
            for (int job = 0; job < kJobs; ++job) {
                const auto& object = static_cast<const HashTable&>(*jobs->get(job));
                for (std::int32_t n = 0; n < object.count(); ++n) {
                    const std::size_t p =
                        (firstPage + static_cast<std::size_t>(round + n)) % std::size(pages);
                    std::int64_t count = 0;
                    const char* bytes = object.get(n)->key().toMultiByte(pages[p], &count);
                    const std::string_view want = expected[p][static_cast<std::size_t>(n)];
                    if (std::string_view(bytes, static_cast<std::size_t>(count)) != want ||
                        std::string_view(bytes, want.size()) != want)
                        ++wrong;
                    if (!object.get(n)->getText(text) ||
                        utf8(text) != std::to_string(job) + "-wert-ü-" + std::to_string(n))
                        ++wrong;
                }
            }
        }
        return wrong;
    };
    int wrongElsewhere = 0;
    std::thread elsewhere([&] { wrongElsewhere = readAll(1); });
    const int wrongHere = readAll(0);
    elsewhere.join();
    EXPECT_EQ(wrongHere, 0);
    EXPECT_EQ(wrongElsewhere, 0);
}

// A table read grows past the room it was read into as any table grows: the same members, in
// order, and the same capacity as a table given the same members one by one.
TEST(JSONParserTest, ReadTablesGrowAsAnyTable)
{
    DataBuffer buffer = bufferOf(R"({"o":{"a":"1","b":"2","c":"3"}})");
    HashTable table;
    ASSERT_TRUE(JSONParser().parse(table, buffer, JSONParser::Values::kDuringRead));
    HashTable* read = table.getHashTable("o");
    ASSERT_NE(read, nullptr);
    HashTable built;
    built.setString("a", "1");
    built.setString("b", "2");
    built.setString("c", "3");
    EXPECT_EQ(read->capacity(), built.capacity());
    std::string expected = "{a:'1',b:'2',c:'3'";
    for (int i = 0; i < 150; ++i) {
        const std::string key = "k" + std::to_string(i);
        read->setString(key.c_str(), i);
        built.setString(key.c_str(), i);
        expected += "," + key + ":'" + std::to_string(i) + "'";
        ASSERT_EQ(read->capacity(), built.capacity()) << i;
    }
    EXPECT_EQ(describeTable(*read), expected + "}");
    read->deleteAt(0);
    EXPECT_EQ(utf8(read->get(0)->key()), "b");

    // Moved out of the read, a table keeps its members after the read's values are gone.
    HashTable second;
    ASSERT_TRUE(JSONParser().parse(second, buffer, JSONParser::Values::kDuringRead));
    HashTable moved(std::move(*second.getHashTable("o")));
    second.clear();
    EXPECT_EQ(describeTable(moved), "{a:'1',b:'2',c:'3'}");
    moved.setString("d", "4");
    EXPECT_EQ(describeTable(moved), "{a:'1',b:'2',c:'3',d:'4'}");
}

// Member texts with escapes, from a buffer read one character per byte (no UTF-8) and from
// UTF-8: decoded, tagged and cut as the decoded text's own read gives them, through their
// objects and through getText (which copies as `out = object` does).
TEST(JSONParserTest, EscapedTextsReadAsTheirText)
{
    const char* const texts[] = {R"(caf\u00e9)", R"(\u00ff\u0100)", R"(a\u0000b)",     R"()",
                                 R"(\u0000)",    R"(\n\t\"\\\/)",   R"(x\qy)",         R"(\ud83d\ude00)",
                                 R"(\ud83d)",    "\xE9t\\u00e9",    "\xC3\xA9t\\u00e9"};
    for (const char* text : texts) {
        const std::string doc = std::string(R"({"o":{"s":")") + text + R"(","t":1},"s":")" + text + "\"}";
        for (const auto values : {JSONParser::Values::kDuringRead, JSONParser::Values::kWhenAskedFor}) {
            DataBuffer buffer = bufferOf(doc);
            HashTable fromBytes;
            JSONParser().parse(fromBytes, buffer, values);
            UString decoded;
            buffer.getString(decoded, 0, static_cast<std::int32_t>(buffer.length()));
            HashTable fromText;
            JSONParser().parse(fromText, decoded, values);
            ASSERT_EQ(describeTagged(&fromBytes), describeTagged(&fromText)) << text;
            for (HashTable* table : {&fromBytes, fromBytes.getHashTable("o")}) {
                ASSERT_NE(table, nullptr) << text;
                UString copied("x");
                table->getString(copied, "s");
                const UString* made = table->getStringObject("s");
                ASSERT_NE(made, nullptr) << text;
                UString assigned("x");
                assigned = *made;
                EXPECT_EQ(utf8(copied) + std::to_string(copied.getCodePage()),
                          utf8(assigned) + std::to_string(assigned.getCodePage()))
                    << text;
            }
        }
    }
}

// Random documents made of JSON pieces, broken escapes, bytes outside ASCII (well-formed or
// not), control bytes, 0 bytes and nesting past the bound: reading a buffer gives what reading its decoded
// text gives, tags and failures included.
TEST(JSONParserTest, ReadingBytesMatchesReadingTheirText)
{
    using namespace std::string_literals;
    std::vector<std::string> pieces = {"{",
                                       "}",
                                       "[",
                                       "]",
                                       "\"",
                                       "\\",
                                       ":",
                                       ",",
                                       " ",
                                       "\"k\"",
                                       "\"v\":",
                                       "\"\\u00e9\"",
                                       "\\ud83d\\ude00",
                                       "\\u12",
                                       "\\n",
                                       "\\x",
                                       "\xC3\xA9",
                                       "\xE9",
                                       "\xF0\x9F\x98\x80",
                                       "\xFF",
                                       "\xE2\x82",
                                       "\x01",
                                       "\t",
                                       "-1.5e+3",
                                       "true",
                                       "x",
                                       "\0"s,
                                       "{\"a\":{\"b\":[1,{\"c\":\"d\"}]}}",
                                       "\"long text with words\""};
    std::string deep;
    for (int i = 0; i < JSONParser::kMaxDepth / 2 + 1; ++i)
        deep += "{\"d\":";
    pieces.push_back(deep);
    std::mt19937 random(78);
    for (int round = 0; round < 3000; ++round) {
        std::string doc = round % 7 == 0 ? "\xEF\xBB\xBF{" : "{";
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            doc += pieces[random() % pieces.size()];
        DataBuffer buffer = bufferOf(doc);
        HashTable fromBytes;
        const AppError bytesError = appErrorOf([&] { JSONParser().parse(fromBytes, buffer); });
        UString text;
        buffer.getString(text, 0, static_cast<std::int32_t>(buffer.length()));
        HashTable fromText;
        const AppError textError = appErrorOf([&] { JSONParser().parse(fromText, text); });
        ASSERT_EQ(describeTagged(&fromBytes), describeTagged(&fromText)) << round;
        ASSERT_EQ(bytesError.message, textError.message) << round;
        if (bytesError.raised || round % 7 == 0)
            continue;
        // The members of the object read first wait to be asked for; the same object read as
        // a member's value is made whole when asked for. Both must hold the same.
        DataBuffer wrapped = bufferOf("{\"w\":" + doc);
        HashTable outer;
        if (appErrorOf([&] { JSONParser().parse(outer, wrapped); }).raised)
            continue;
        ASSERT_NE(outer.getHashTable("w"), nullptr) << round;
        ASSERT_EQ(describeTagged(outer.getHashTable("w")), describeTagged(&fromBytes)) << round;
    }
}

// Objects and arrays that are members of the object read are read when first asked for: from
// the reader's own copy of the text, once, whatever became of the buffer.
TEST(JSONParserTest, NestedValuesAreReadOnceWhenAskedFor)
{
    HashTable table;
    {
        DataBuffer buffer = bufferOf(R"({"o":{"p":[1,{"q":"r"}]},"l":["x",{"y":{}}],"s":"t"})");
        EXPECT_TRUE(JSONParser().parse(table, buffer));
        buffer.removeFromStart(buffer.length());
    }
    const HashTable* nested = table.getHashTable("o");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(table.getHashTable("o"), nested);
    EXPECT_EQ(table.getList("l"), table.getList("l"));
    EXPECT_EQ(describeTable(table), "{o:{p:['1',{q:'r'}]},l:['x',{y:{}}],s:'t'}");

    // A table kept after the one it came from is deleted stays whole.
    std::unique_ptr<HashTable> kept;
    {
        HashTable reply;
        EXPECT_TRUE(JSONParser().parse(reply, fromUtf8(R"({"a":{"b":{"c":"d"}},"e":[1]})")));
        HashTable* a = reply.getHashTable("a");
        ASSERT_NE(a, nullptr);
        kept = std::make_unique<HashTable>();
        kept->takeAll(*a);
    }
    EXPECT_EQ(describeTable(*kept), "{b:{c:'d'}}");
}

// A text with its tag, as getText or a copy of the object leaves it.
std::string taggedText(bool isText, const UString& text)
{
    return (isText ? "'" : "-'") + utf8(text) + "'" + std::to_string(text.getCodePage());
}

// The texts of a nested object are copied out without their objects, and then as the objects
// made afterwards hold them; a text object once made and changed is what is copied.
TEST(JSONParserTest, TextsCopyAsTheirObjectsHoldThem)
{
    const std::string doc = R"({"o":{"a":"plain","e":"","z":"\u0000","n":"x\u0000y","l":"\u00e9t\u00e9",)"
                            R"("u":"\u20ac","s":"\ud83d\ude00","r":"caf)"
                            "\xC3\xA9"
                            R"(","k":-1.5e+3,)"
                            R"("t":true,"q":"a \"quoted\" text of some length","x":{"y":"1"},"w":["v"]}})";
    for (int form = 0; form < 2; ++form) {
        HashTable table;
        DataBuffer buffer = bufferOf(doc);
        if (form == 0)
            ASSERT_TRUE(JSONParser().parse(table, buffer));
        else
            ASSERT_TRUE(JSONParser().parse(table, fromUtf8(doc.c_str())));
        const HashTable* nested = table.getHashTable("o");
        ASSERT_NE(nested, nullptr);
        ASSERT_EQ(nested->count(), 13);
        for (std::int32_t i = 0; i < nested->count(); ++i) {
            const HashTable::Entry* entry = nested->get(i);
            UString copied("left over");
            const bool isText = entry->getText(copied);
            UString expected("left over");
            const auto* object = dynamic_cast<const UString*>(entry->object());
            if (object != nullptr)
                expected = *object;
            else
                expected.clear();
            EXPECT_EQ(taggedText(isText, copied), taggedText(object != nullptr, expected))
                << utf8(entry->key());
            UString again;
            EXPECT_EQ(entry->getText(again), isText);
            EXPECT_EQ(taggedText(isText, again), taggedText(isText, copied)) << utf8(entry->key());
            UString byName;
            EXPECT_EQ(nested->getString(byName, utf8(entry->key()).c_str()), isText);
            EXPECT_EQ(taggedText(isText, byName), taggedText(isText, copied)) << utf8(entry->key());
        }
        EXPECT_EQ(describeTagged(nested),
                  "{a0:'plain'0,e0:''0,z0:''65001,n0:'xy'0,l0:'\xC3\xA9t\xC3\xA9'0,"
                  "u0:'\xE2\x82\xAC'65001,s0:'\xF0\x9F\x98\x80'65001,r0:'caf\xC3\xA9'0,"
                  "k0:'-1.5e+3'0,t0:'true'0,q0:'a \"quoted\" text of some length'0,"
                  "x0:{y0:'1'0},w0:['v'0]}");

        nested->getStringObject("a")->append(UString(u"\u20AC"));
        UString changed;
        EXPECT_TRUE(nested->getString(changed, "a"));
        EXPECT_EQ(taggedText(true, changed), "'plain\xE2\x82\xAC'65001");
    }
}

TEST(JSONParserTest, ErrorRepliesAndTokenRepliesFromABuffer)
{
    const std::string reply = "\xEF\xBB\xBF{\"error\":\"invalid_grant\",\"error_description\":\"Token "
                              "expired \xE2\x80\x94 sign in again\",\"error_codes\":[70008],\"status\":400}";
    DataBuffer buffer;
    buffer.appendBytes(reply.data(), static_cast<std::int64_t>(reply.size()));
    HashTable table;
    EXPECT_TRUE(JSONParser().parse(table, buffer));
    UString text;
    EXPECT_TRUE(table.getString(text, "error"));
    EXPECT_EQ(utf8(text), "invalid_grant");
    EXPECT_TRUE(table.getString(text, "error_description"));
    EXPECT_EQ(utf8(text), "Token expired \xE2\x80\x94 sign in again");
    EXPECT_EQ(table.getInt("status"), 400);
    ASSERT_NE(table.getList("error_codes"), nullptr);
    EXPECT_EQ(table.getList("error_codes")->count(), 1);

    const std::string token =
        "{\"access_token\":\"eyJ0.a-b_c\",\"token_type\":\"Bearer\",\"expires_in\":3599,"
        "\"scope\":\"https://mail.example.invalid/.default offline_access\"}";
    HashTable tokens;
    EXPECT_TRUE(JSONParser().parse(tokens, fromUtf8(token)));
    EXPECT_EQ(tokens.getInt("expires_in"), 3599);
    EXPECT_TRUE(tokens.getString(text, "scope"));
    EXPECT_EQ(utf8(text), "https://mail.example.invalid/.default offline_access");

    DataBuffer empty;
    HashTable none;
    EXPECT_FALSE(JSONParser().parse(none, empty));
}

TEST(JSONParserTest, ParseObjectHandsBackThePositionAfterItsBrace)
{
    const UString text = fromUtf8("{\"a\":{\"b\":1}} tail");
    HashTable table;
    std::int64_t pos = 1;
    JSONParser().parseObject(table, text, pos);
    EXPECT_EQ(pos, 13);
    EXPECT_EQ(describeTable(table), "{a:{b:'1'}}");

    std::int64_t open = 1;
    HashTable cut;
    JSONParser().parseObject(cut, fromUtf8("{\"a\":\"x"), open);
    EXPECT_EQ(open, 7);
}

TEST(JSONParserTest, NestingIsBounded)
{
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "{\"k\":";
        text += "1";
        for (int i = 0; i < depth; ++i)
            text += "}";
        return text;
    };
    HashTable fits;
    EXPECT_FALSE(
        appErrorOf([&] { JSONParser().parse(fits, fromUtf8(nested(JSONParser::kMaxDepth))); }).raised);

    HashTable deep;
    const AppError error =
        appErrorOf([&] { JSONParser().parse(deep, fromUtf8(nested(JSONParser::kMaxDepth + 1))); });
    EXPECT_EQ(error.code, kErrUnexpected);
    EXPECT_EQ(error.message, "JSON nesting too deep");
    // What was read before the failure stays in the table.
    HashTable partial;
    EXPECT_TRUE(appErrorOf([&] {
                    JSONParser().parse(partial,
                                       fromUtf8("{\"a\":1,\"a\":2,\"b\":" + nested(JSONParser::kMaxDepth)));
                }).raised);
    EXPECT_EQ(describeTable(partial), "{a:'2'}");

    // Objects inside arrays count too; a flood of brackets alone does not.
    std::string arrays = "{\"a\":";
    for (int i = 0; i < 100000; ++i)
        arrays += "[{\"b\":";
    HashTable inArrays;
    EXPECT_TRUE(appErrorOf([&] { JSONParser().parse(inArrays, fromUtf8(arrays)); }).raised);
    HashTable brackets;
    EXPECT_FALSE(appErrorOf([&] {
                     JSONParser().parse(brackets, fromUtf8("{\"a\":" + std::string(100000, '[') + "1}"));
                 }).raised);
}

TEST(JSONParserTest, EveryTruncationOfAReplyEndsCleanly)
{
    const std::string reply =
        R"({"a":"x\"y\u00e9\ud83d\ude00","n":-1.5,"o":{"l":[1,{"p":"q"},"r"],"t":true},"k":[[1],[2]],"z":null})";
    for (std::size_t n = 0; n <= reply.size(); ++n) {
        HashTable table;
        JSONParser().parse(table, fromUtf8(reply.substr(0, n)));
    }
    HashTable whole;
    EXPECT_TRUE(JSONParser().parse(whole, fromUtf8(reply)));
    EXPECT_EQ(
        describeTable(whole),
        "{a:'x\"y\xC3\xA9\xF0\x9F\x98\x80',n:'-1.5',o:{l:['1',{p:'q'},'r'],t:'true'},k:['1'],z:'null'}");
}

TEST(JSONParserTest, HostileCorpusEndsCleanly)
{
    const std::filesystem::path dir = std::filesystem::path(PELRANO_TEST_DATA_DIR) / "json" / "hostile";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        DataBuffer buffer;
        buffer.appendBytes(bytes.str().data(), static_cast<std::int64_t>(bytes.str().size()));
        HashTable table;
        const AppError error = appErrorOf([&] { JSONParser().parse(table, buffer); });
        // The only failure the reader raises itself is the nesting bound.
        const std::string name = entry.path().filename().string();
        if (name == "deep-objects.json" || name == "objects-in-arrays.json")
            EXPECT_EQ(error.message, "JSON nesting too deep") << name;
        else
            EXPECT_FALSE(error.raised) << name << ": " << error.message;
    }
    EXPECT_GE(files, 8);
}

} // namespace
} // namespace pelrano
