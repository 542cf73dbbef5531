#include "core/parsers/xml_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/parsers/xml_object_parser.h"
#include "core/text/app_exception.h"
#include "support/test_files.h"
#include "tests/core/support/app_error.h"
#include "tests/core/support/text_helpers.h"

namespace pelrano {
namespace {

using test::fromUtf8;
using test::utf8;

std::string escapeTraceText(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Records every event as one line: "D" / "S name tag" / "T name text" / "E name" / "d".
class TraceParser : public XMLParser {
public:
    void startDocument() override { lines.push_back("D"); }
    void startElement(const UString& name, const UString& tag) override
    {
        lines.push_back("S\t" + utf8(name) + "\t" + utf8(tag));
    }
    void elementText(const UString& name, const UString& text) override
    {
        lines.push_back("T\t" + utf8(name) + "\t" + escapeTraceText(utf8(text)));
    }
    void endElement(const UString& name) override { lines.push_back("E\t" + utf8(name)); }
    void endDocument() override { lines.push_back("d"); }

    // The trace in the expat script's form: no document events, no tag texts.
    std::vector<std::string> expatForm() const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line == "D" || line == "d")
                continue;
            if (line[0] == 'S')
                out.push_back(line.substr(0, line.find('\t', 2)));
            else
                out.push_back(line);
        }
        return out;
    }

    std::vector<std::string> lines;
};

std::vector<std::string> traceOf(const std::string& utf8Text)
{
    TraceParser parser;
    parser.parse(fromUtf8(utf8Text));
    return parser.lines;
}

struct TraceCase {
    const char* what;
    const char* input;
    std::vector<std::string> events;
};

TEST(XMLParserTest, EventTraces)
{
    const TraceCase cases[] = {
        {"empty text", "", {"D", "d"}},
        {"no >", "<a <b", {"D", "d"}},
        {"no <", "a > b >", {"D", "d"}},
        {"plain element", "<a>x</a>", {"D", "S\ta\t<a>", "T\ta\tx", "E\ta", "d"}},
        {"raw > in text gives no text", "<a>x>y</a>", {"D", "S\ta\t<a>", "E\ta", "d"}},
        {"white space only", "<a> \t\r\n</a>", {"D", "S\ta\t<a>", "E\ta", "d"}},
        {"spaces around a word stay", "<a>  w  </a>", {"D", "S\ta\t<a>", "T\ta\t  w  ", "E\ta", "d"}},
        {"named entities", "<a>&amp;&LT;&gt;&quot;</a>", {"D", "S\ta\t<a>", "T\ta\t&<>\"", "E\ta", "d"}},
        {"character references", "<a>&#65;&#x42;</a>", {"D", "S\ta\t<a>", "T\ta\tAB", "E\ta", "d"}},
        {"tag text kept as written",
         "<a href=\"x&amp;y\" n='1'>t</a>",
         {"D", "S\ta\t<a href=\"x&amp;y\" n='1'>", "T\ta\tt", "E\ta", "d"}},
        {"only the last stretch of text is delivered",
         "<a>x<b>y</b>z</a>",
         {"D", "S\ta\t<a>", "S\tb\t<b>", "T\tb\ty", "E\tb", "T\ta\tz", "E\ta", "d"}},
        {"self-closing without a space keeps its slash",
         "<a><br/></a>",
         {"D", "S\ta\t<a>", "S\tbr/\t<br/>", "E\ta", "d"}},
        {"self-closing with a space", "<br />", {"D", "S\tbr\t<br />", "d"}},
        {"declaration and comment are start tags",
         "<?xml version=\"1.0\"?><!-- c --><a/>",
         {"D", "S\t?xml\t<?xml version=\"1.0\"?>", "S\t!--\t<!-- c -->", "S\ta/\t<a/>", "d"}},
        {"tabs do not end a name", "<a\tb>x</a\tb>", {"D", "S\ta\tb\t<a\tb>", "T\ta\tb\tx", "E\ta\tb", "d"}},
        {"end tag with a space", "<a>x</a junk>", {"D", "S\ta\t<a>", "T\ta\tx", "E\ta", "d"}},
        {"> before the next < drops the text",
         "<a>x>y<b>z</b></a>",
         {"D", "S\ta\t<a>", "S\tb\t<b>", "T\tb\tz", "E\tb", "E\ta", "d"}},
        {"a raw < starts a tag", "<a>1 < 2</a>", {"D", "S\ta\t<a>", "S\t\t< 2</a>", "d"}},
        {"stray end tags", "</x></y>", {"D", "E\tx", "E\ty", "d"}},
        {"truncated in a tag", "<a>t</a", {"D", "S\ta\t<a>", "d"}},
        {"empty names", "<></>", {"D", "S\t\t<>", "E\t", "d"}},
    };
    for (const TraceCase& c : cases)
        EXPECT_EQ(traceOf(c.input), c.events) << c.what;
}

TEST(XMLParserTest, ParsesADataSourceWithDetection)
{
    DataBuffer buffer;
    const std::string bytes = "\xEF\xBB\xBF<a>caf\xC3\xA9</a>";
    buffer.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    TraceParser parser;
    parser.parse(buffer);
    EXPECT_EQ(parser.lines, (std::vector<std::string>{"D", "S\ta\t<a>", "T\ta\tcaf\xC3\xA9", "E\ta", "d"}));

    DataBuffer empty;
    TraceParser emptyParser;
    emptyParser.parse(empty);
    EXPECT_EQ(emptyParser.lines, (std::vector<std::string>{"D", "d"}));
}

// A reader that prepares itself in parse(text) is prepared for a source too, whether the source
// is decoded whole first or as the scan goes.
TEST(XMLParserTest, ParsingASourceGoesThroughParseText)
{
    class PreparingParser : public TraceParser {
    public:
        using TraceParser::parse;
        void parse(const UString& text) override
        {
            lines.push_back("prepared");
            TraceParser::parse(text);
        }
    };
    const std::string utf8Bytes = "<a>caf\xC3\xA9</a>";
    const std::string utf16Bytes("\xFF\xFE<\0a\0>\0c\0a\0f\0\xE9\0<\0/\0a\0>\0", 24);
    for (const std::string& bytes : {utf8Bytes, utf16Bytes}) {
        DataBuffer buffer;
        buffer.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        PreparingParser parser;
        parser.parse(buffer);
        EXPECT_EQ(parser.lines,
                  (std::vector<std::string>{"prepared", "D", "S\ta\t<a>", "T\ta\tcaf\xC3\xA9", "E\ta", "d"}));
    }
}

// The events of parse(buffer), and of parse on the buffer's text decoded whole first, each
// ending with the failure that stopped it.
std::vector<std::string> traceOfBuffer(const std::string& bytes, bool decodedWhole)
{
    DataBuffer buffer;
    buffer.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    TraceParser parser;
    const AppError error = appErrorOf([&] {
        if (decodedWhole) {
            UString text;
            buffer.getString(text, 0, static_cast<std::int32_t>(bytes.size()));
            parser.parse(text);
        } else {
            parser.parse(buffer);
        }
    });
    if (error.raised)
        parser.lines.push_back("raised " + error.message);
    return parser.lines;
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A buffer is decoded a block at a time while it is scanned: tags, texts, characters of
// several bytes, ill-formed sequences and the nesting look-ahead that cross a block's end must
// give the events of the whole text.
TEST(XMLParserTest, ABufferReadInBlocksGivesTheEventsOfItsWholeText)
{
    // Characters of one to four bytes, references, a stray ">" and an end tag with a space,
    // over several blocks; the shifted copies move every block's end against them.
    const std::string mixed =
        repeated("<item k=\"v&amp;1\">caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80 &lt;&#233;</item>\n"
                 "<n a=\"\xCE\xB1\"/>stray > text<x>\xE4\xBD\x90</x >",
                 1500);
    const std::string longText = "<t>" + repeated("\xCE\xB1\xCE\xB2 &amp; ", 10000) + "</t>";
    const std::string longTag = "<big" + repeated(" k=\"\xE4\xBD\x90\"", 8000) + "><in>x</in></big>";
    const std::string illFormed =
        repeated("<b>\xE2\x82 \x80\xF0\x9F\x98 \xC3</b><c>\xED\xA0\x80\xF4\x90\x80\x80</c>", 3000);
    const std::string limitDeep = repeated("<d>", XMLParser::kMaxDepth);
    // The look-ahead that starts at the 257th "<br>" has to see the "</p>" a block later.
    const std::string deep =
        "<p>" + repeated("<br>", 300) + mixed + "</p>" + limitDeep + repeated("</d>", XMLParser::kMaxDepth);

    struct BlockCase {
        const char* what;
        std::string bytes;
    };
    std::vector<BlockCase> cases = {
        {"UTF-8", "<r>" + mixed + "</r>"},
        {"UTF-8 shifted by one", "<r> " + mixed + "</r>"},
        {"UTF-8 shifted by two", "<r>  " + mixed + "</r>"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<r>" + mixed + "</r>"},
        {"text and tag longer than a block", "<r>" + longText + longTag + mixed + "</r>"},
        {"a 0 byte ends the text", "<r>" + mixed + std::string(1, '\0') + "<after>x</after></r>"},
        {"one byte per character", "<r>" + repeated("<l>\xE9t\xE9 > \xFF</l>", 8000) + "</r>"},
        {"ill-formed after a byte-order mark", "\xEF\xBB\xBF<r>" + illFormed + "</r>"},
        {"nesting bound reached in a later block", mixed + deep},
        {"nesting bound passed in a later block", mixed + deep + "<p>" + limitDeep + "<d>"},
        {"a document cut in a tag", "<r>" + mixed + "<cut k=\"v"},
    };
    for (const BlockCase& c : cases) {
        const std::vector<std::string> whole = traceOfBuffer(c.bytes, true);
        const std::vector<std::string> blocks = traceOfBuffer(c.bytes, false);
        ASSERT_GT(whole.size(), 2u) << c.what;
        const auto differ = std::mismatch(whole.begin(), whole.end(), blocks.begin(), blocks.end());
        EXPECT_TRUE(differ.first == whole.end() && differ.second == blocks.end())
            << c.what << ": event " << (differ.first - whole.begin()) << " is \""
            << (differ.second == blocks.end() ? "none" : *differ.second) << "\", not \""
            << (differ.first == whole.end() ? "none" : *differ.first) << "\"";
    }
    EXPECT_EQ(traceOfBuffer(cases[9].bytes, false).back(), "raised XML elements nested too deeply");
}

TEST(XMLParserTest, NestingIsBoundedWithAClearError)
{
    const std::int32_t limit = XMLParser::kMaxDepth;
    std::string fits;
    for (std::int32_t i = 0; i < limit; ++i)
        fits += "<a>";
    for (std::int32_t i = 0; i < limit; ++i)
        fits += "</a>";
    fits += "<a/><?p?><!x>"; // tags without end tags do not count
    EXPECT_FALSE(appErrorOf([&] { traceOf(fits); }).raised);

    std::string tooDeep;
    for (std::int32_t i = 0; i <= limit; ++i)
        tooDeep += "<a>";
    const AppError error = appErrorOf([&] { traceOf(tooDeep); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.code, kErrUnexpected);
    EXPECT_EQ(error.message, "XML elements nested too deeply");

    // Closing elements makes room again: siblings never add up.
    std::string siblings;
    for (std::int32_t i = 0; i < limit * 4; ++i)
        siblings += "<a>x</a>";
    EXPECT_FALSE(appErrorOf([&] { traceOf(siblings); }).raised);
}

// Elements closed along with an enclosing element ("<br>" in a paragraph) nest nothing: only
// elements that end with their own end tag, or are still open when the text ends, count.
TEST(XMLParserTest, NestingCountsRealDepthNotUnclosedTags)
{
    const std::int32_t limit = XMLParser::kMaxDepth;
    const auto repeat = [](const std::string& piece, std::int32_t times) {
        std::string out;
        for (std::int32_t i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const auto raised = [](const std::string& text) { return appErrorOf([&] { traceOf(text); }).raised; };

    EXPECT_FALSE(raised("<p>" + repeat("<br>", 300) + "</p>"));
    EXPECT_FALSE(raised("<doc>" + repeat("<p>x" + repeat("<br>", 300) + "</p>", 3) + "</doc>"));
    // An end tag closes the innermost open element of its name; stray ones change nothing.
    EXPECT_FALSE(raised("<a>" + repeat("<b><i>", 200) + "</x></a><a>" + repeat("<br>", 300) + "</a>"));

    // Real depth still counts once many unclosed tags have gone before.
    const std::string deep = repeat("<d>", limit) + repeat("</d>", limit);
    EXPECT_FALSE(raised("<p>" + repeat("<br>", 300) + "</p>" + deep));
    const std::string tooDeep = repeat("<d>", limit + 1) + repeat("</d>", limit + 1);
    EXPECT_TRUE(raised("<p>" + repeat("<br>", 300) + "</p>" + tooDeep));
    // Unclosed tags in the middle of deep nesting: the depth around them is what counts.
    const std::string around = repeat("<a>", limit - 6) + repeat("<br>", 300);
    EXPECT_FALSE(raised(around + repeat("<c>", 6) + repeat("</c>", 6) + repeat("</a>", limit - 6)));
    EXPECT_TRUE(raised(around + repeat("<c>", 7) + repeat("</c>", 7) + repeat("</a>", limit - 6)));
    // Elements left open at the end nest as deep as they are written.
    EXPECT_TRUE(raised("<p>" + repeat("<br>", 300) + "</p>" + repeat("<open>", limit + 1)));

    // The bound is raised before the start event of the element that passes it.
    TraceParser parser;
    EXPECT_TRUE(appErrorOf([&] { parser.parse(fromUtf8(tooDeep)); }).raised);
    EXPECT_EQ(parser.lines.size(), static_cast<std::size_t>(limit + 1)); // "D" and `limit` starts
}

// --- Object trees ---------------------------------------------------------------------------

// A node that creates children only for the names it is told to and logs what reaches it.
class Node : public XMLObject {
public:
    Node(std::string name, std::vector<std::string> wanted, std::vector<std::string>* log)
        : m_name(std::move(name)), m_wanted(std::move(wanted)), m_log(log)
    {
    }

    void setElementText(const UString& name, const UString& text) override
    {
        m_log->push_back(m_name + ".text(" + utf8(name) + "," + utf8(text) + ")");
    }
    void elementEnded() override { m_log->push_back(m_name + ".ended"); }
    XMLObject* createChild(const UString& name) override
    {
        const std::string n = utf8(name);
        for (const std::string& w : m_wanted) {
            if (w == n) {
                children.push_back(std::make_unique<Node>(n, m_wanted, m_log));
                return children.back().get();
            }
        }
        return nullptr;
    }
    void setTagText(const UString& tag) override { m_log->push_back(m_name + ".tag(" + utf8(tag) + ")"); }

    std::vector<std::unique_ptr<Node>> children;

private:
    std::string m_name;
    std::vector<std::string> m_wanted;
    std::vector<std::string>* m_log;
};

std::vector<std::string> treeLog(const std::string& text, std::vector<std::string> wanted,
                                 std::size_t* openAfter = nullptr)
{
    std::vector<std::string> log;
    Node root("root", std::move(wanted), &log);
    XMLObjectParser parser(root);
    parser.parse(fromUtf8(text));
    if (openAfter != nullptr)
        *openAfter = parser.openCount();
    return log;
}

TEST(XMLObjectParserTest, BuildsTheTreeFromWantedElements)
{
    std::size_t open = 0;
    const auto log =
        treeLog("<doc v=\"1\"><item>a &amp; b</item><item>c</item></doc>", {"doc", "item"}, &open);
    EXPECT_EQ(log, (std::vector<std::string>{"doc.tag(<doc v=\"1\">)", "item.tag(<item>)",
                                             "item.text(item,a & b)", "item.ended", "item.tag(<item>)",
                                             "item.text(item,c)", "item.ended", "doc.ended"}));
    EXPECT_EQ(open, 1u);
}

TEST(XMLObjectParserTest, UnwantedElementsAreTransparent)
{
    // Neither the top element nor the leaves are wanted: their texts reach the root under the
    // leaf's own name, and a wanted grandchild is created by the nearest real ancestor.
    const auto log = treeLog("<doc><name>Ann</name><group><item>x</item></group></doc>", {"item"});
    EXPECT_EQ(log, (std::vector<std::string>{"root.text(name,Ann)", "item.tag(<item>)", "item.text(item,x)",
                                             "item.ended"}));
}

TEST(XMLObjectParserTest, TagsWithoutEndTagsEndAtOnce)
{
    std::size_t open = 0;
    const auto log = treeLog("<?xml version=\"1.0\"?><doc><img src=\"a\"/><br/><item>t</item></doc>",
                             {"doc", "img", "br/", "item"}, &open);
    EXPECT_EQ(log, (std::vector<std::string>{"doc.tag(<doc>)", "img.tag(<img src=\"a\"/>)", "img.ended",
                                             "br/.tag(<br/>)", "br/.ended", "item.tag(<item>)",
                                             "item.text(item,t)", "item.ended", "doc.ended"}));
    EXPECT_EQ(open, 1u);
}

TEST(XMLObjectParserTest, StrayEndTagsAndCutDocumentsAreSafe)
{
    std::size_t open = 0;
    const auto log = treeLog("</x></y><doc>t</doc></doc></z><item>late</item>", {"doc", "item"}, &open);
    EXPECT_EQ(log, (std::vector<std::string>{"doc.tag(<doc>)", "doc.text(doc,t)", "doc.ended",
                                             "item.tag(<item>)", "item.text(item,late)", "item.ended"}));
    EXPECT_EQ(open, 1u);

    // Open stand-ins of a document cut short belong to the parser (checked by the leak checker).
    treeLog("<a><b><c><d>", {}, &open);
    EXPECT_EQ(open, 5u);
}

// --- Hostile inputs -------------------------------------------------------------------------

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Parses with both parsers; answers the start-element events of the event parser.
std::vector<std::string> parseBoth(const UString& text)
{
    TraceParser trace;
    trace.parse(text);
    std::vector<std::string> log;
    Node root("root", {"a", "b", "x", "item", "root", "e", "r"}, &log);
    XMLObjectParser tree(root);
    tree.parse(text);
    std::vector<std::string> starts;
    for (const std::string& line : trace.lines) {
        if (line[0] == 'S')
            starts.push_back(line);
    }
    return starts;
}

TEST(XMLParserTest, HostileCorpusEndsCleanly)
{
    const std::filesystem::path dir = std::filesystem::path(PELRANO_TEST_DATA_DIR) / "xml" / "hostile";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++files;
        DataBuffer buffer;
        const std::string bytes = readFile(entry.path());
        buffer.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        const AppError error = appErrorOf([&] {
            TraceParser parser;
            parser.parse(buffer);
            std::vector<std::string> log;
            Node root("root", {"a", "b", "item", "root"}, &log);
            XMLObjectParser tree(root);
            tree.parse(buffer);
        });
        // The only failure the scanner itself raises is the nesting bound.
        if (entry.path().filename() == "deep-nesting.xml")
            EXPECT_EQ(error.message, "XML elements nested too deeply");
        else
            EXPECT_FALSE(error.raised) << entry.path() << ": " << error.message;
    }
    EXPECT_GE(files, 10);
}

TEST(XMLParserTest, EveryTruncationOfADocumentEndsCleanly)
{
    const std::string doc =
        readFile(std::filesystem::path(PELRANO_TEST_DATA_DIR) / "xml" / "well-formed" / "envelope.xml");
    const std::vector<std::string> whole = parseBoth(fromUtf8(doc));
    ASSERT_GE(whole.size(), 3u);
    for (std::size_t n = 0; n <= doc.size(); ++n) {
        // A cut document reports the elements whose start tags it holds completely, as the
        // whole document does, and nothing else.
        std::vector<std::string> starts;
        ASSERT_NO_THROW(starts = parseBoth(fromUtf8(doc.substr(0, n)))) << "cut at " << n;
        ASSERT_LE(starts.size(), whole.size()) << "cut at " << n;
        EXPECT_TRUE(std::equal(starts.begin(), starts.end(), whole.begin())) << "cut at " << n;
    }
}

// --- Differential test against expat on well-formed documents -------------------------------

// A random well-formed document inside the scanner's subset: elements with single-space
// separated attributes (no ">" in values), text with the four named entities, numeric
// references and characters beyond ASCII, end tags sometimes with a space; no comments,
// declarations or self-closing tags, which the scanner reads differently by design.
class DocumentMaker {
public:
    explicit DocumentMaker(unsigned seed) : m_random(seed) {}

    std::string make()
    {
        std::string out;
        element(out, 0);
        return out;
    }

private:
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    std::string name()
    {
        static const char* const kNames[] = {
            "a", "item", "x-y", "n.1", "title", "p_q", "\xC3\xA9l\xC3\xA9ment"};
        return kNames[below(7)];
    }

    void text(std::string& out)
    {
        static const char* const kPieces[] = {
            "word",   " ",     "\t",       "\n",     "&amp;",       "&lt;",         "&gt;",
            "&quot;", "&#65;", "&#x263A;", "&#233;", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
            "'",      "\"",    "a;b",      "#",      "&amp;#65;"};
        const int n = below(5);
        for (int i = 0; i < n; ++i)
            out += kPieces[below(19)];
    }

    void element(std::string& out, int depth)
    {
        const std::string n = name();
        out += "<" + n;
        for (int i = below(3); i > 0; --i)
            out += " k" + std::to_string(i) + "=\"v&amp;" + std::to_string(below(100)) + "\"";
        out += ">";
        text(out);
        if (depth < 6) {
            for (int i = below(4); i > 0; --i) {
                element(out, depth + 1);
                text(out);
            }
        }
        out += below(4) == 0 ? "</" + n + " >" : "</" + n + ">";
    }

    std::mt19937 m_random;
};

std::string runExpatTrace(const std::filesystem::path& documents)
{
    const std::string script = std::string(PELRANO_TEST_DATA_DIR) + "/xml_expat_trace.py";
    return test::commandOutput("python3 '" + script + "' '" + documents.string() + "'");
}

TEST(XMLParserTest, AgreesWithExpatOnWellFormedDocuments)
{
    std::vector<std::string> documents;
    for (const char* file : {"envelope.xml", "feed.xml", "mixed.xml"})
        documents.push_back(
            readFile(std::filesystem::path(PELRANO_TEST_DATA_DIR) / "xml" / "well-formed" / file));
    DocumentMaker maker(20261214);
    for (int i = 0; i < 400; ++i)
        documents.push_back(maker.make());

    const std::filesystem::path dir = std::filesystem::path(PELRANO_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "expat_documents.bin";
    {
        std::ofstream out(file, std::ios::binary);
        for (std::size_t i = 0; i < documents.size(); ++i) {
            if (i > 0)
                out << '\0';
            out << documents[i];
        }
    }

    std::istringstream expat(runExpatTrace(file));
    std::vector<std::vector<std::string>> expected;
    std::string line;
    while (std::getline(expat, line)) {
        if (line == "#doc")
            expected.emplace_back();
        else if (!expected.empty())
            expected.back().push_back(line);
    }
    ASSERT_EQ(expected.size(), documents.size()) << "python3 with expat did not answer";

    for (std::size_t i = 0; i < documents.size(); ++i) {
        ASSERT_NE(expected[i], std::vector<std::string>{"!error"}) << "not well-formed: " << documents[i];
        TraceParser parser;
        parser.parse(fromUtf8(documents[i]));
        EXPECT_EQ(parser.expatForm(), expected[i]) << documents[i];
    }
}

} // namespace
} // namespace pelrano
