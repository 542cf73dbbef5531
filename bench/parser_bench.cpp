// The XML and JSON readers side by side with expat, nlohmann-json and rapidjson on the same generated
// documents, in the same run, and the UTF-8 decoder on its own. Each reader starts from the raw
// bytes, so decoding is part of every figure. The readers take turns for several rounds, the first
// of a round moving on from round to round, so each meets the same load of a shared machine. Prints
// each reader's MB/s (medians over the rounds) and, per comparison, a ratio line: our speed over the
// reference's round by round (1.0 = as fast, above 1 = faster), min/median/max with the load
// average. Run by hand:
// build/rel/bench/parser_bench [megabytes, default 50] [rounds, default 5].
//
// Where the work differs: the XML scanner is not a conforming parser (it checks no well-formedness,
// no DTD, no namespaces), while expat is one. The JSON reader checks nothing and is lazy: the JSON
// lines time its parse, which names the top-level members and walks past their values, against
// full parses that build and check every value. The fair comparison is the JSON* lines: there
// every value of every reader's document is read after the parse. Ours is asked, as a caller
// that reads every value asks it, to make the values during the read (Values::kDuringRead), then
// reads each member's text as a caller does, a copy into one UString (HashTable::getString,
// KeyObject::getText), converts each number from its member's entry as a caller does (an
// integer as HashTable::getInt does, KeyObject::getInt, any other as getDouble does,
// KeyObject::getDouble), going by each entry's kind, and makes the object of every other value;
// the references convert each number the same
// way (rapidjson: GetInt, GetInt64 or GetDouble, as the value holds it; nlohmann: get<std::int64_t> or
// get<double>) and only ask every other value for its type. The sums of the numbers each reader
// read are printed, and must agree. A memory line follows: the most each reader of the JSON* lines adds to a
// process that holds the document, measured in a child process of its own.
#include <expat.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/best_seconds.h"
#include "bench/ratio_line.h"
#include "core/bytes/data_buffer.h"
#include "core/lists/hash_table.h"
#include "core/parsers/json_parser.h"
#include "core/parsers/xml_parser.h"
#include "core/text/code_page.h"

namespace pelrano {
namespace {

constexpr int kRounds = 5;

// Jobs of a print queue: mostly ASCII with some Latin, Greek and CJK names, attributes,
// entities, nesting four deep.
std::string makeXML(std::size_t targetBytes)
{
    static const char* const kOwners[] = {"anna", "Jürgen Müller", "Ελένη", "佐藤", "bob", "Zoë"};
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<queue version=\"3\">\n";
    for (int i = 0; doc.size() < targetBytes; ++i) {
        const std::string n = std::to_string(i);
        doc += "  <job id=\"" + n + "\" state=\"queued\">\n    <name>Quarterly report " + n +
               " &amp; appendix</name>\n    <owner>" + kOwners[i % 6] + "</owner>\n    <pages>" +
               std::to_string(i % 97 + 1) +
               "</pages>\n    <options><copies>2</copies><duplex>true</duplex>"
               "<media>A4</media><br/></options>\n    <note>Printed from the tablet in room " +
               n + ", please collect it at the front desk before noon.</note>\n  </job>\n";
    }
    return doc + "</queue>\n";
}

std::string makeJSON(std::size_t targetBytes)
{
    static const char* const kOwners[] = {"anna", "Jürgen Müller", "Ελένη", "佐藤", "bob", "Zoë"};
    std::string doc = "{\"version\":3,\"printer\":\"Front desk\",\"jobs\":[";
    for (int i = 0; doc.size() < targetBytes; ++i) {
        const std::string n = std::to_string(i);
        if (i > 0)
            doc += ",";
        doc += "{\"id\":" + n + ",\"name\":\"Quarterly report " + n + " \\u0026 appendix\",\"owner\":\"" +
               kOwners[i % 6] + "\",\"pages\":" + std::to_string(i % 97 + 1) +
               ",\"duplex\":true,\"ratio\":-1.5e+3,\"options\":{\"copies\":2,\"media\":\"A4\"},"
               "\"note\":\"Printed from the tablet in room " +
               n + ", please collect it at the front desk before noon.\"}";
    }
    return doc + "]}";
}

DataBuffer bufferOf(const std::string& bytes)
{
    DataBuffer buffer;
    buffer.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return buffer;
}

// Counts what both XML readers see: elements and the characters of their text.
class CountingParser : public XMLParser {
public:
    void startElement(const UString& /*name*/, const UString& tag) override
    {
        ++elements;
        tagUnits += tag.length();
    }
    void elementText(const UString& /*name*/, const UString& text) override { textUnits += text.length(); }

    long elements = 0;
    long tagUnits = 0;
    long textUnits = 0;
};

struct ExpatCounts {
    long elements = 0;
    long textBytes = 0;
};

long expatRun(const std::string& doc)
{
    ExpatCounts counts;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &counts);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) {
        ++static_cast<ExpatCounts*>(data)->elements;
    });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char*, int length) {
        static_cast<ExpatCounts*>(data)->textBytes += length;
    });
    if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK) {
        std::fprintf(stderr, "expat: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
        std::exit(1);
    }
    XML_ParserFree(parser);
    return counts.elements;
}

// What a walk over every value of a document read: the texts and tokens (strings, numbers,
// true, false, null), and the sum of the numbers it converted.
struct WalkCounts {
    std::size_t texts = 0;
    double numbers = 0;
};

// Whether our token is a JSON number: a "-" or a digit first (no string of the bench's documents
// starts so).
bool isNumber(const UString& token)
{
    const char16_t first = token.isEmpty() ? u' ' : token.charAt(0);
    return first == u'-' || (first >= u'0' && first <= u'9');
}

// The number a caller reads from a number token: an integer as HashTable::getInt reads it, any
// other as getDouble does.
double numberOf(const UString& token)
{
    return token.indexOfAny(".eE", 0) < 0 ? token.toLong() : token.toDouble();
}

// Every value of our parsed document read: each member's text copied into `text` (a caller's
// getString, which makes no object), a number then read from the member's entry as getInt and
// getDouble read it (which makes no object either), every other value's object made; the
// entries' kinds say which is which, so only list items are asked for their class.
void walk(const CoreClass* value, UString& text, WalkCounts& counts);

void walkTable(const HashTable& table, UString& text, WalkCounts& counts)
{
    for (std::int32_t i = 0; i < table.count(); ++i) {
        const HashTable::Entry* entry = table.get(i);
        switch (entry->kind()) {
        case ObjectKind::kText:
            entry->getText(text);
            if (isNumber(text)) {
                if (text.indexOfAny(".eE", 0) < 0) {
                    std::int32_t number = 0;
                    entry->getInt(number);
                    counts.numbers += number;
                } else {
                    double number = 0;
                    entry->getDouble(number);
                    counts.numbers += number;
                }
            }
            ++counts.texts;
            break;
        case ObjectKind::kTable:
            walkTable(*static_cast<const HashTable*>(entry->object()), text, counts);
            break;
        case ObjectKind::kList: {
            const auto* list = static_cast<const List<CoreClass>*>(entry->object());
            for (std::int32_t k = 0; k < list->count(); ++k)
                walk(list->get(k), text, counts);
            break;
        }
        default:
            walk(entry->object(), text, counts);
        }
    }
}

void walk(const CoreClass* value, UString& text, WalkCounts& counts)
{
    if (const auto* token = dynamic_cast<const UString*>(value)) {
        if (isNumber(*token))
            counts.numbers += numberOf(*token);
        ++counts.texts;
        return;
    }
    if (const auto* table = dynamic_cast<const HashTable*>(value)) {
        walkTable(*table, text, counts);
        return;
    }
    if (const auto* list = dynamic_cast<const List<CoreClass>*>(value)) {
        for (std::int32_t i = 0; i < list->count(); ++i)
            walk(list->get(i), text, counts);
    }
}

void walk(const nlohmann::json& value, WalkCounts& counts)
{
    if (value.is_number_integer()) {
        counts.numbers += static_cast<double>(value.get<std::int64_t>());
    } else if (value.is_number()) {
        counts.numbers += value.get<double>();
    } else if (value.is_structured()) {
        for (const auto& item : value)
            walk(item, counts);
        return;
    }
    ++counts.texts;
}

void walk(const rapidjson::Value& value, WalkCounts& counts)
{
    if (value.IsObject()) {
        for (const auto& member : value.GetObject())
            walk(member.value, counts);
        return;
    }
    if (value.IsArray()) {
        for (const auto& item : value.GetArray())
            walk(item, counts);
        return;
    }
    if (value.IsInt())
        counts.numbers += value.GetInt();
    else if (value.IsInt64())
        counts.numbers += static_cast<double>(value.GetInt64());
    else if (value.IsNumber())
        counts.numbers += value.GetDouble();
    ++counts.texts;
}

// A size in KiB from a line of /proc/self/status ("VmRSS:", "VmHWM:"); -1 when not found.
long statusKiB(const char* field)
{
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, field, std::strlen(field)) == 0)
            kib = std::strtol(line + std::strlen(field), nullptr, 10);
    }
    std::fclose(file);
    return kib;
}

// The most `read` adds to the resident memory of this process, in MiB: run in a child process,
// whose peak is reset to what it holds (the document included) after freed heap pages are given
// back. -1 when it cannot be measured.
double addedMiB(const std::function<void()>& read)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        malloc_trim(0);
        const int clear = open("/proc/self/clear_refs", O_WRONLY);
        const bool reset = clear >= 0 && write(clear, "5", 1) == 1;
        if (clear >= 0)
            close(clear);
        const long before = statusKiB("VmRSS:");
        read();
        long added = reset && before >= 0 ? statusKiB("VmHWM:") - before : -1;
        if (write(pipeEnds[1], &added, sizeof added) != static_cast<ssize_t>(sizeof added))
            added = -1;
        _exit(0);
    }
    close(pipeEnds[1]);
    long added = -1;
    if (child < 0 || ::read(pipeEnds[0], &added, sizeof added) != static_cast<ssize_t>(sizeof added))
        added = -1;
    close(pipeEnds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return added < 0 ? -1 : static_cast<double>(added) / 1024.0;
}

// One comparison from the seconds of each round: both readers' MB/s (medians over the rounds), then
// the ratio line of our speed over the reference's, round by round.
void report(const char* what, std::size_t bytes, const std::vector<double>& ours,
            const std::vector<double>& theirs, const char* reference, const std::string& comparison,
            const char* goal)
{
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%-6s %7.1f MB   ours %7.1f MB/s   %-9s %7.1f MB/s   (medians of %zu rounds)\n", what, mb,
                mb / bench::spreadOf(ours).median, reference, mb / bench::spreadOf(theirs).median,
                ours.size());
    bench::printRatioLine(comparison + ", our MB/s over the peer's round by round", goal, reference,
                          bench::roundRatios(theirs, ours));
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    using namespace pelrano;
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    const std::size_t target = megabytes * 1000 * 1000;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : kRounds);
    const std::string size = std::to_string(megabytes) + " MB";

    const std::string xml = makeXML(target);
    DataBuffer xmlBuffer = bufferOf(xml);
    long ourElements = 0;
    long expatElements = 0;
    const std::vector<std::vector<double>> xmlSeconds =
        secondsEachRound({[&] {
                              CountingParser parser;
                              parser.parse(xmlBuffer);
                              ourElements = parser.elements;
                          },
                          [&] { expatElements = expatRun(xml); }},
                         rounds);
    report("XML", xml.size(), xmlSeconds[0], xmlSeconds[1], "expat",
           "XML read, " + size + " (ours checks less)", "none given");
    std::printf("       (elements: ours %ld incl. the declaration, expat %ld)\n", ourElements, expatElements);

    const std::string json = makeJSON(target);
    DataBuffer jsonBuffer = bufferOf(json);
    const JSONParser reader;
    std::int32_t ourMembers = 0;
    std::size_t theirMembers = 0;
    std::size_t rapidMembers = 0;
    const std::vector<std::vector<double>> jsonSeconds =
        secondsEachRound({[&] {
                              HashTable table;
                              reader.parse(table, jsonBuffer);
                              ourMembers = table.count();
                          },
                          [&] {
                              const nlohmann::json value = nlohmann::json::parse(json);
                              theirMembers = value.size();
                          },
                          [&] {
                              rapidjson::Document document;
                              document.Parse(json.data(), json.size());
                              rapidMembers = document.IsObject() ? document.MemberCount() : 0;
                          }},
                         rounds);
    const std::string parse = "JSON parse, " + size + " (ours lazy and unchecked)";
    report("JSON", json.size(), jsonSeconds[0], jsonSeconds[1], "nlohmann", parse, "none given");
    report("JSON", json.size(), jsonSeconds[0], jsonSeconds[2], "rapidjson", parse, "none given");
    std::printf("       (top-level members: ours %d, nlohmann %zu, rapidjson %zu)\n", ourMembers,
                theirMembers, rapidMembers);

    // The same documents with every value read: our nested values are made when first asked
    // for, so this is the figure of a caller that reads the whole reply.
    WalkCounts ourWalk;
    WalkCounts theirWalk;
    WalkCounts rapidWalk;
    const std::function<void()> readOurs = [&] {
        HashTable table;
        reader.parse(table, jsonBuffer, JSONParser::Values::kDuringRead);
        UString text;
        ourWalk = {};
        walk(&table, text, ourWalk);
    };
    const std::function<void()> readRapid = [&] {
        rapidjson::Document document;
        document.Parse(json.data(), json.size());
        rapidWalk = {};
        walk(document, rapidWalk);
    };
    const std::vector<std::vector<double>> walkSeconds =
        secondsEachRound({readOurs,
                          [&] {
                              const nlohmann::json value = nlohmann::json::parse(json);
                              theirWalk = {};
                              walk(value, theirWalk);
                          },
                          readRapid},
                         rounds);
    const std::string whole = "JSON read whole, every value, " + size;
    report("JSON*", json.size(), walkSeconds[0], walkSeconds[1], "nlohmann", whole, "none given");
    report("JSON*", json.size(), walkSeconds[0], walkSeconds[2], "rapidjson", whole, ">= 0.75");
    std::printf("       (* every value read; texts and tokens: ours %zu, nlohmann %zu, rapidjson %zu;\n"
                "        sum of the numbers: ours %.17g, nlohmann %.17g, rapidjson %.17g)\n",
                ourWalk.texts, theirWalk.texts, rapidWalk.texts, ourWalk.numbers, theirWalk.numbers,
                rapidWalk.numbers);
    const double mib = static_cast<double>(json.size()) / (1024.0 * 1024.0);
    const double ourMiB = addedMiB(readOurs);
    const double rapidMiB = addedMiB(readRapid);
    std::printf(
        "memory | JSON read whole, every value, %s: most added while reading | ours %.1f MiB (%.2fx the "
        "document) | rapidjson %.1f MiB (%.2fx) | goal ours under 3x\n",
        size.c_str(), ourMiB, ourMiB / mib, rapidMiB, rapidMiB / mib);

    // The decoder alone on ASCII-heavy text (the XML document) and on pure ASCII.
    std::size_t units = 0;
    const double mixed = bestSeconds([&] {
        units = decodeToWide(xml.data(), static_cast<std::int64_t>(xml.size()), kCodePageUTF8).size();
    });
    const std::string ascii(xml.size(), 'a');
    const double plain = bestSeconds([&] {
        units = decodeToWide(ascii.data(), static_cast<std::int64_t>(ascii.size()), kCodePageUTF8).size();
    });
    std::printf("UTF-8 decoding: %.2f GB/s ASCII-heavy, %.2f GB/s pure ASCII (%zu units)\n",
                static_cast<double>(xml.size()) / mixed / 1e9,
                static_cast<double>(ascii.size()) / plain / 1e9, units);
    return 0;
}
