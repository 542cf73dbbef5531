// The values the JSON reader makes, pinned document by document: every name, text, tag, table
// and list, read through getText and through the objects, from a text and from a buffer, and
// the error raised, with the values made when asked for and during the read. A change to how the
// reader stores its values must leave each line as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/lists/hash_table.h"
#include "core/parsers/json_parser.h"
#include "core/text/list.h"
#include "tests/core/support/app_error.h"
#include "tests/core/support/data_test_support.h"
#include "tests/core/support/text_helpers.h"

namespace pelrano {
namespace {

using namespace std::string_literals;
using test::bufferOf;
using test::utf8;

// Texts as their units in hex where they leave ASCII, so lone surrogates and 0 units show.
std::string unitsOf(const UString& text)
{
    std::string out;
    // The loop runs over UTF-16 units, not characters, so a character beyond FFFF comes out as its
    // two surrogates: U+1F600 is written \d83d\de00.
    for (const char16_t unit : text.text()) {
        // The backslash is written as \005c although it is printable, so that a backslash in the
        // text cannot be taken for the start of an escape in the pinned line.
        if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
            out += static_cast<char>(unit);
        } else {
            // A backslash, four hex digits and the closing 0 take 6 bytes, and a 16-bit unit never
            // needs more than four digits.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\%04x", static_cast<unsigned>(unit));
            out += hex;
        }
    }
    // The quote ends the text and the code page follows it, so two texts with the same units but
    // different tags differ: caf\00e9'0 is not caf\00e9'65001.
    return out + "'" + std::to_string(text.getCodePage());
}

// The kind an entry of a read must tell for its object (a read tells every entry's).
ObjectKind kindOf(const CoreClass* value)
{
    // A dynamic_cast of a null pointer gives null, so an entry without an object falls through
    // each test to kUnknown.
    if (dynamic_cast<const UString*>(value) != nullptr)
        return ObjectKind::kText;
    if (dynamic_cast<const HashTable*>(value) != nullptr)
        return ObjectKind::kTable;
    return dynamic_cast<const List<CoreClass>*>(value) != nullptr ? ObjectKind::kList : ObjectKind::kUnknown;
}

// Every entry twice: what getText copies (before the object is asked for), then the object. An
// entry whose kind (told before its object is made) is not its object's adds a mark.
std::string describe(const CoreClass* value)
{
    // Only the opening quote is added here, as unitsOf writes the closing one before the code
    // page: the text x with code page 0 becomes 'x'0.
    if (const auto* text = dynamic_cast<const UString*>(value))
        return "'" + unitsOf(*text);
    if (const auto* table = dynamic_cast<const HashTable*>(value)) {
        std::string out = "{";
        for (std::int32_t i = 0; i < table->count(); ++i) {
            const HashTable::Entry* entry = table->get(i);
            // The starting "x" shows whether getText touches its target when it returns false. The
            // pinned rows have -'0 for tables and lists, not -x'0, so the target must come back
            // empty with code page 0.
            UString copied("x");
            // The kind and the copied text are taken in statements of their own, because the
            // operands of the + below may be evaluated in any order. Inside that expression,
            // entry->object() could run first, and the entry would no longer be seen as it was
            // before its object was asked for.
            const ObjectKind kind = entry->kind();
            const bool isText = entry->getText(copied);
            // An entry is its name, = or - for what getText returned, the copied text, a colon and
            // the object. {"a":12} gives {a'0=12'0:'12'0}, as a number is kept as text, and
            // {"l":[1,2]} gives {l'0-'0:['1'0,'2'0]}.
            out +=
                (i > 0 ? "," : "") + unitsOf(entry->key()) + (isText ? "=" : "-") + unitsOf(copied) + ":" +
                (kind == kindOf(entry->object()) ? ""
                                                 : "(kind " + std::to_string(static_cast<int>(kind)) + ")") +
                describe(entry->object());
        }
        return out + "}";
    }
    // Items of a list have no entry, so only the object is described. A null item shows as null
    // through the last return.
    if (const auto* list = dynamic_cast<const List<CoreClass>*>(value)) {
        std::string out = "[";
        for (std::int32_t i = 0; i < list->count(); ++i)
            out += (i > 0 ? "," : "") + describe(list->get(i));
        return out + "]";
    }
    // The question mark stands for an object of a class not handled above, which keeps it apart
    // from a null pointer.
    return value == nullptr ? "null" : "?";
}

// Long descriptions are pinned by their length and an FNV-1a hash.
std::string pinned(const std::string& description)
{
    // Up to 160 characters the line stays readable in the table, so a mismatch shows directly what
    // changed. The length counts escapes as written, and the shortest description that is hashed
    // starts with #161.
    if (description.size() <= 160)
        return description;
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char c : description) {
        // The XOR comes before the multiplication, which is what makes this FNV-1a and not FNV-1.
        // The cast keeps a char above 7F from being sign-extended into the upper bytes, which
        // would make the hash depend on whether char is signed. The product wraps modulo 2^64, as
        // unsigned arithmetic does.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3;
    }
    // The longest output is #, 20 digits of length, a colon, 16 hex digits and the closing 0, 39
    // bytes in all.
    char out[40];
    std::snprintf(out, sizeof out, "#%zu:%016llx", description.size(), static_cast<unsigned long long>(hash));
    return out;
}

// The result, the table and the error of reading doc as a text (t) and as a buffer (b).
std::string readBoth(const std::string& doc, JSONParser::Values values)
{
    std::string out;
    for (const bool fromBytes : {false, true}) {
        // Each form reads into a fresh table, so members left by the text read cannot show up in
        // the buffer read.
        HashTable table;
        // It stays false when parse raises an error, so such a read is written with 0 and then the
        // message. A document without members, such as {}, also gives 0, but with no message.
        bool result = false;
        DataBuffer buffer = bufferOf(doc);
        const AppError error = appErrorOf([&] {
            if (fromBytes) {
                result = JSONParser().parse(table, buffer, values);
            } else {
                // This text is gone when the lambda returns, before describe asks the table for
                // its values. With kWhenAskedFor the table must therefore still give them without
                // this object.
                UString text;
                // The text is decoded from the same buffer, so both forms start from the same
                // bytes, byte order mark and broken UTF-8 included.
                buffer.getString(text, 0, static_cast<std::int32_t>(buffer.length()));
                result = JSONParser().parse(table, text, values);
            }
        });
        // The table is described after an error too, which pins what was stored before it: t0!JSON
        // nesting too deep{a'0=1'0:'1'0} holds the member ahead of the one that went too deep, and
        // none after it.
        out += std::string(fromBytes ? " b" : "t") + (result ? "1" : "0") +
               (error.raised ? "!" + error.message : "") + describe(&table);
    }
    return pinned(out);
}

// A list of jobs as one object, at any size: documents() takes it with 3 jobs and with 2000, whose
// description runs to over a million characters. Names, owners and page counts vary with the
// index, so jobs that were mixed up would change the hash.
std::string jobsDocument(int jobs)
{
    // The names are spelled as UTF-8 bytes. An \x escape takes in every hex digit after it, so a
    // letter from a to f right behind one needs a split literal. The count must match the i % 6
    // below.
    static const char* const kOwners[] = {"anna",
                                          "J\xC3\xBCrgen M\xC3\xBCller",
                                          "\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7",
                                          "\xE4\xBD\x90\xE8\x97\xA4",
                                          "bob",
                                          "Zo\xC3\xAB"};
    std::string doc = "{\"version\":3,\"printer\":\"Front desk\",\"jobs\":[";
    for (int i = 0; i < jobs; ++i) {
        const std::string n = std::to_string(i);
        doc += (i > 0 ? "," : "") + "{\"id\":"s + n + ",\"name\":\"Quarterly report " + n +
               " \\u0026 appendix\",\"owner\":\"" + kOwners[i % 6] +
               "\",\"pages\":" + std::to_string(i % 97 + 1) +
               ",\"duplex\":true,\"ratio\":-1.5e+3,\"options\":{\"copies\":2,\"media\":\"A4\"},\"note\":"
               "\"Printed "
               "in room " +
               n + ".\"}";
    }
    return doc + "]}";
}

// Wraps inner in depth objects: depth 2 around 1 gives {"k":{"k":1}}. An inner {} adds a level of
// its own, so it fails at kMaxDepth where 1 still reads. Lists do not count towards the bound in
// the pinned rows: kMaxDepth - 2 levels inside two more objects and a list, with another list
// innermost, still read.
std::string deepDocument(int depth, const std::string& inner)
{
    std::string doc;
    for (int i = 0; i < depth; ++i)
        doc += "{\"k\":";
    doc += inner;
    for (int i = 0; i < depth; ++i)
        doc += "}";
    return doc;
}

// The documents of the parser's tests and more: escapes, surrogates, repeated names, nesting
// at and past the bound, documents a print queue sends, hostile files and random pieces.
std::vector<std::string> documents()
{
    // The order is part of the test, as document i is compared with row i of the expected table; a
    // document added here needs its row at the same place. Literals holding a 0 byte carry the s
    // suffix, since without it the string would end at that byte.
    std::vector<std::string> docs = {
        "HTTP/1.1 200 OK\r\n\r\n{\"a\": \"x\", \"b\": 12}",
        "{\"t\":true,\"n\":null,\"f\":false}",
        "{\"neg\": -5, \"frac\": 1.5, \"exp\": -2.5e+10, \"big\": 1E3}",
        "{\"o\": {\"p\": \"q\"}, \"r\": \"s\"}",
        "{\"o\":{\"p\":{\"q\":1}},\"r\":2}",
        "{\"l\": [\"a\", \"b\"]}",
        "{\"k\": [{\"a\": 1}, {\"b\": \"2\"}], \"z\": 0}",
        "{\"l\":[1,2]}",
        "{\"l\":[-1,2.5,x]}",
        "{\"l\":[[1,2],[3,4]],\"after\":1}",
        "{\"e\":[],\"v\":1}",
        "{\"a\":1,\"a\":2}",
        "{\"a\":\"x\"",
        "{\"a\":",
        "{}",
        "no object here",
        "",
        "{\"a\" \"b\" : 1}",
        "{,,\"a\"::\"x\",}",
        "{\"k\\\"ey\":\"v\", \"b}\":\"w\"}",
        "[1,2] {\"a\":1}",
        "{\"a\":1,\"b\":2,\"a\":3}",
        "{\"a\":1,\"b\":2,\"a\":[4],\"c\":{\"a\":5,\"a\":6}}",
        R"({"s":"a\"b"})",
        R"({"s":"back\\slash\/"})",
        R"({"s":"\b\f\n\r\t"})",
        R"({"s":"caf\u00e9 \u20AC"})",
        R"({"s":"\ud83d\ude00!"})",
        R"({"s":"ends \\"})",
        R"({"s":"bad \x escape","t":1})",
        R"({"s":"lone \ud83d here","t":1})",
        R"({"s":"lone \ude00 low","t":"\ud83dx","u":"\ud83d\u0041"})",
        R"({"s":"short \u12"})",
        R"({"s":"\u0000","t":"a\u0000b","u":"","\u00e9\u0000x":1})",
        "{\"s\":\"raw caf\xC3\xA9 \xF0\x9F\x98\x80 and \\u0041\"}",
        "{\"s\":\"caf\xC3\xA9\"}",
        "{\"s\":\"caf\xE9\",\"t\":1}",
        "{\"a\":\"\xC3\xA9\",\"b\":\"x\xFFy\xE2\x82\"}",
        "{\"a\":\"\x01\",\"b\":\"\xC3\xA9\"}",
        "{\"a\":\"x\",\0\"b\":1}"s,
        "\xEF\xBB\xBF{\"a\":\"\xE9\"}",
        "\xFF\xFE{\0\"\0a\0\"\0:\0\"\0\xE9\0\"\0}\0"s,
        "{\"a\":1,\"\\u0061\":2,\"\xC3\xA9\":3,\"\\u00e9\":4}",
        "{\"a\":12\xC3\xA9,\"b\":[1\xE2\x82\xAC],\"c\":\"\\\xF0\x9F\x98\x80\"}",
        "{\"s\":\"a\tb\",\"t\":\"a\tb\\n\",\"u\":\"\xC3\xA9\"}",
        R"({"o":{"a":"plain","e":"","z":"\u0000","n":"x\u0000y","l":"\u00e9t\u00e9",)"
        R"("u":"\u20ac","s":"\ud83d\ude00","r":"caf)"
        "\xC3\xA9"
        R"(","k":-1.5e+3,)"
        R"("t":true,"q":"a \"quoted\" text of some length","x":{"y":"1"},"w":["v"]}})",
        "\xEF\xBB\xBF{\"error\":\"invalid_grant\",\"error_description\":\"Token "
        "expired \xE2\x80\x94 sign in again\",\"error_codes\":[70008],\"status\":400}",
        "{\"access_token\":\"eyJ0.a-b_c\",\"token_type\":\"Bearer\",\"expires_in\":3599,"
        "\"scope\":\"https://mail.example.invalid/.default offline_access\"}",
        R"({"a":"x\"y\u00e9\ud83d\ude00","n":-1.5,"o":{"l":[1,{"p":"q"},"r"],"t":true},"k":[[1],[2]],"z":null})",
        R"({"l":[1,2}],"m":[{"a":1}x],"n":["a" "b",{"c":[1,[2]],"d":3}],"o":[1,{"p":2}})",
        R"({"a":{"b":1,"b":{"c":2},"b":[3]},"a":{"d":"e"},"l":[{"x":1,"x":2},{"x":3}]})",
        jobsDocument(3),
        jobsDocument(2000),
        deepDocument(JSONParser::kMaxDepth, "1"),
        deepDocument(JSONParser::kMaxDepth, "{}"),
        deepDocument(JSONParser::kMaxDepth + 1, "1"),
        "{\"a\":1,\"b\":[{\"c\":" + deepDocument(JSONParser::kMaxDepth - 2, "[1,\"x\"]") + "}],\"d\":2}",
        "{\"a\":1,\"b\":[{\"c\":" + deepDocument(JSONParser::kMaxDepth - 1, "[1,\"x\"]") + "}],\"d\":2}",
        "{\"a\":\"kept\",\"z\":" + deepDocument(JSONParser::kMaxDepth, "2") + ",\"y\":3}",
    };
    // Eighty members under only 30 names, 23 starting with m and 7 with t, so most are repeats.
    // The last value wins and takes the later place: m0 is first {"v":0}, then {"v":23} from round
    // 23.
    std::string wide = "{";
    for (int i = 0; i < 40; ++i)
        wide += "\"m" + std::to_string(i % 23) + "\":{\"v\":" + std::to_string(i) + "},\"t" +
                std::to_string(i % 7) + "\":\"" + std::to_string(i) + "\",";
    // The comma after the last member stays in front of the closing brace; the reader accepts it.
    docs.push_back(wide + "}");
    const std::filesystem::path dir = std::filesystem::path(PELRANO_TEST_DATA_DIR) / "json" / "hostile";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path());
    // directory_iterator gives files in no set order, so they are sorted to meet their rows. A
    // file added to the directory shifts every row after it, the random one included.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        // Binary mode keeps line ends and control bytes as they are on disk, on Windows too.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        docs.push_back(bytes.str());
    }
    return docs;
}

// Random documents of JSON pieces, read as both forms, pinned together.
std::string randomDocuments(JSONParser::Values values)
{
    // Pieces are picked by index, so adding, removing or moving one changes the random documents
    // and with them the last expected row. Whole tokens stand next to broken ones: cut escapes,
    // stray bytes, a lone quote.
    const std::vector<std::string> pieces = {"{",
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
                                             "\"k\":",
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
                                             "\"long text with words\"",
                                             deepDocument(JSONParser::kMaxDepth / 2 + 1, "")};
    // The standard fixes the sequence of mt19937 for a given seed, and the plain % keeps it the
    // same on every library, which uniform_int_distribution would not. The engine is made anew in
    // each call, so both modes read the same 600 documents.
    std::mt19937 random(4711);
    std::string all;
    for (int round = 0; round < 600; ++round) {
        // Every fifth document starts with a UTF-8 byte order mark. All have an opening brace, as
        // the reader returns no members for a text without an object.
        std::string doc = round % 5 == 0 ? "\xEF\xBB\xBF{" : "{";
        // Between 0 and 39 pieces follow; with 0 the document is just the brace.
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            doc += pieces[random() % pieces.size()];
        // Each line is already pinned by readBoth, and all of them are pinned again into one row.
        // A mismatch there does not tell which round changed; comparing the lines of all does.
        all += readBoth(doc, values) + "\n";
    }
    return pinned(all);
}

// The literal of a C++ string, to paste a new line into the table below.
std::string literal(const std::string& text)
{
    // Escaping the quote and the backslash is enough for texts from the documents, because unitsOf
    // has already turned control and non-ASCII units into plain characters: a\0009b becomes
    // a\\0009b.
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' || c == '\\' ? "\\"s + c : std::string(1, c);
    return out + "\"";
}

// Both modes are held to the same rows, so a value made when asked for must equal the one made
// during the read, down to its code page and its place in the table.
TEST(JSONValuesTest, DocumentsReadAsBefore)
{
    // One row per document in the order of documents(): first the literals, then the wide object,
    // then the sorted files, and last the row of randomDocuments.
    const char* const expected[] = {
        "t1{a'0=x'0:'x'0,b'0=12'0:'12'0} b1{a'0=x'0:'x'0,b'0=12'0:'12'0}",
        "t1{t'0=true'0:'true'0,n'0=null'0:'null'0,f'0=false'0:'false'0} "
        "b1{t'0=true'0:'true'0,n'0=null'0:'null'0,f'0=false'0:'false'0}",
        "#177:054051162f14aa2d",
        "t1{o'0-'0:{p'0=q'0:'q'0},r'0=s'0:'s'0} b1{o'0-'0:{p'0=q'0:'q'0},r'0=s'0:'s'0}",
        "t1{o'0-'0:{p'0-'0:{q'0=1'0:'1'0}},r'0=2'0:'2'0} b1{o'0-'0:{p'0-'0:{q'0=1'0:'1'0}},r'0=2'0:'2'0}",
        "t1{l'0-'0:['a'0,'b'0]} b1{l'0-'0:['a'0,'b'0]}",
        "t1{k'0-'0:[{a'0=1'0:'1'0},{b'0=2'0:'2'0}],z'0=0'0:'0'0} "
        "b1{k'0-'0:[{a'0=1'0:'1'0},{b'0=2'0:'2'0}],z'0=0'0:'0'0}",
        "t1{l'0-'0:['1'0,'2'0]} b1{l'0-'0:['1'0,'2'0]}",
        "t1{l'0-'0:['-1'0,'2.5'0,'x'0]} b1{l'0-'0:['-1'0,'2.5'0,'x'0]}",
        "t1{l'0-'0:['1'0,'2'0],after'0=1'0:'1'0} b1{l'0-'0:['1'0,'2'0],after'0=1'0:'1'0}",
        "t1{e'0-'0:[],v'0=1'0:'1'0} b1{e'0-'0:[],v'0=1'0:'1'0}",
        "t1{a'0=2'0:'2'0} b1{a'0=2'0:'2'0}",
        "t1{a'0=x'0:'x'0} b1{a'0=x'0:'x'0}",
        "t0{} b0{}",
        "t0{} b0{}",
        "t0{} b0{}",
        "t0{} b0{}",
        "t1{a'0=1'0:'1'0} b1{a'0=1'0:'1'0}",
        "t1{a'0=x'0:'x'0} b1{a'0=x'0:'x'0}",
        "t1{k\"ey'0=v'0:'v'0,b}'0=w'0:'w'0} b1{k\"ey'0=v'0:'v'0,b}'0=w'0:'w'0}",
        "t1{a'0=1'0:'1'0} b1{a'0=1'0:'1'0}",
        "t1{b'0=2'0:'2'0,a'0=3'0:'3'0} b1{b'0=2'0:'2'0,a'0=3'0:'3'0}",
        "t1{b'0=2'0:'2'0,a'0-'0:['4'0],c'0-'0:{a'0=6'0:'6'0}} "
        "b1{b'0=2'0:'2'0,a'0-'0:['4'0],c'0-'0:{a'0=6'0:'6'0}}",
        "t1{s'0=a\"b'0:'a\"b'0} b1{s'0=a\"b'0:'a\"b'0}",
        "t1{s'0=back\\005cslash/'0:'back\\005cslash/'0} b1{s'0=back\\005cslash/'0:'back\\005cslash/'0}",
        "t1{s'0=\\0008\\000c\\000a\\000d\\0009'0:'\\0008\\000c\\000a\\000d\\0009'0} "
        "b1{s'0=\\0008\\000c\\000a\\000d\\0009'0:'\\0008\\000c\\000a\\000d\\0009'0}",
        "t1{s'0=caf\\00e9 \\20ac'65001:'caf\\00e9 \\20ac'65001} b1{s'0=caf\\00e9 \\20ac'65001:'caf\\00e9 "
        "\\20ac'65001}",
        "t1{s'0=\\d83d\\de00!'65001:'\\d83d\\de00!'65001} b1{s'0=\\d83d\\de00!'65001:'\\d83d\\de00!'65001}",
        "t1{s'0=ends \\005c'0:'ends \\005c'0} b1{s'0=ends \\005c'0:'ends \\005c'0}",
        "t1{s'0=bad '0:'bad '0,t'0=1'0:'1'0} b1{s'0=bad '0:'bad '0,t'0=1'0:'1'0}",
        "t1{s'0=lone '0:'lone '0,t'0=1'0:'1'0} b1{s'0=lone '0:'lone '0,t'0=1'0:'1'0}",
        "t1{s'0=lone '0:'lone '0,t'0='0:''65001,u'0='0:''65001} b1{s'0=lone '0:'lone "
        "'0,t'0='0:''65001,u'0='0:''65001}",
        "t1{s'0=short '0:'short '0} b1{s'0=short '0:'short '0}",
        "t1{s'0='0:''65001,t'0=ab'0:'ab'0,u'0='0:''0,\\00e9x'0=1'0:'1'0} "
        "b1{s'0='0:''65001,t'0=ab'0:'ab'0,u'0='0:''0,\\00e9x'0=1'0:'1'0}",
        "#161:894aa8b86127405b",
        "t1{s'0=caf\\00e9'0:'caf\\00e9'0} b1{s'0=caf\\00e9'0:'caf\\00e9'0}",
        "t1{s'0=caf\\00e9'0:'caf\\00e9'0,t'0=1'0:'1'0} b1{s'0=caf\\00e9'0:'caf\\00e9'0,t'0=1'0:'1'0}",
        "t1{a'0=\\00e9'0:'\\00e9'0,b'0=x\\fffdy\\fffd'65001:'x\\fffdy\\fffd'65001} "
        "b1{a'0=\\00e9'0:'\\00e9'0,b'0=x\\fffdy\\fffd'65001:'x\\fffdy\\fffd'65001}",
        "t1{a'0=\\0001'0:'\\0001'0,b'0=\\00c3\\00a9'0:'\\00c3\\00a9'0} "
        "b1{a'0=\\0001'0:'\\0001'0,b'0=\\00c3\\00a9'0:'\\00c3\\00a9'0}",
        "t1{a'0=x'0:'x'0} b1{a'0=x'0:'x'0}",
        "t1{a'0=\\fffd'65001:'\\fffd'65001} b1{a'0=\\fffd'65001:'\\fffd'65001}",
        "t1{a'0=\\00e9'0:'\\00e9'0} b1{a'0=\\00e9'0:'\\00e9'0}",
        "t1{a'0=2'0:'2'0,\\00e9'0=4'0:'4'0} b1{a'0=2'0:'2'0,\\00e9'0=4'0:'4'0}",
        "t1{a'0=12'0:'12'0,b'0-'0:['1'0],c'0='0:''65001} b1{a'0=12'0:'12'0,b'0-'0:['1'0],c'0='0:''65001}",
        "t1{s'0=a\\0009b'0:'a\\0009b'0,t'0=a'0:'a'0,u'0=\\00e9'0:'\\00e9'0} "
        "b1{s'0=a\\0009b'0:'a\\0009b'0,t'0=a'0:'a'0,u'0=\\00e9'0:'\\00e9'0}",
        "#707:7e2ce9f2f8138ced",
        "#391:d0c1dada6581f025",
        "#449:367a223682bb343f",
        "#345:690d6c2648a619e1",
        "t0{} b0{}",
        "t1{a'0-'0:{d'0=e'0:'e'0},l'0-'0:[{x'0=2'0:'2'0},{x'0=3'0:'3'0}]} "
        "b1{a'0-'0:{d'0=e'0:'e'0},l'0-'0:[{x'0=2'0:'2'0},{x'0=3'0:'3'0}]}",
        "#2009:0865375b8753d623",
        "#1270063:8ebe6d4477719cb5",
        "#1167:5364f966627490ed",
        "t0!JSON nesting too deep{} b0!JSON nesting too deep{}",
        "t0!JSON nesting too deep{} b0!JSON nesting too deep{}",
        "#1235:a14c41399f1f1ba1",
        "t0!JSON nesting too deep{a'0=1'0:'1'0} b0!JSON nesting too deep{a'0=1'0:'1'0}",
        "t0!JSON nesting too deep{a'0=kept'0:'kept'0} b0!JSON nesting too deep{a'0=kept'0:'kept'0}",
        "#1407:524607f63e7ba395",
        "t1{a'0=abc'0:'abc'0} b1{a'0=abc'0:'abc'0}",
        "t1{a'0=\\00ff\\00fe\\00c3('0:'\\00ff\\00fe\\00c3('0} "
        "b1{a'0=\\00ff\\00fe\\00c3('0:'\\00ff\\00fe\\00c3('0}",
        "#187:8cdc097c19e30a01",
        "t1{a'0-'0:['1'0]} b1{a'0-'0:['1'0]}",
        "t0!JSON nesting too deep{} b0!JSON nesting too deep{}",
        "#400029:4633e53aef400279",
        "t0!JSON nesting too deep{} b0!JSON nesting too deep{}",
        "t1{:,[]'0-'0:[]} b1{:,[]'0-'0:[]}",
        "#40029:513bc2adc5ba3e9f",
        "#22253:ec0cd6dd37ed7ae1",
    };
    const std::vector<std::string> docs = documents();
    const std::size_t known = sizeof expected / sizeof expected[0];
    for (const auto values : {JSONParser::Values::kWhenAskedFor, JSONParser::Values::kDuringRead}) {
        std::vector<std::string> results;
        for (const std::string& doc : docs)
            results.push_back(readBoth(doc, values));
        results.push_back(randomDocuments(values));
        // This check does not stop the test, so after a document is added the loop still runs and
        // prints the new rows. It is also the only check that notices a row too many in the table.
        EXPECT_EQ(results.size(), known);
        for (std::size_t i = 0; i < results.size(); ++i) {
            // The bound is tested first, so expected is not read past its end when there are more
            // results than rows. The index in the message counts from 0, and the literal can be
            // pasted as the new row.
            if (i >= known || results[i] != expected[i])
                ADD_FAILURE() << "values " << static_cast<int>(values) << ", document " << i << " reads "
                              << literal(results[i]);
        }
    }
}

} // namespace
} // namespace pelrano
