#include "core/parsers/xml_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source.h"
#include "core/parsers/xml_text.h"
#include "core/text/app_exception.h"
#include "core/text/byte_text.h"
#include "core/text/code_page.h"
#include "core/text/utf16_find.h"

namespace pelrano {

namespace {

using View = std::u16string_view;

bool isXMLSpace(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u' ' || c == u'\t';
}

bool holdsNonSpace(const std::u16string& text, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i) {
        if (!isXMLSpace(text[i]))
            return true;
    }
    return false;
}

// [from, to) cut at its first 0 unit, as a UString made of it would be.
std::size_t endBeforeZero(const std::u16string& text, std::size_t from, std::size_t to)
{
    const char16_t* zero = findUnit(text.data() + from, to - from, 0);
    return zero == nullptr ? to : static_cast<std::size_t>(zero - text.data());
}

// One "<" ... ">" pair of the scan.
struct Tag {
    std::size_t lt = 0;
    std::size_t gt = 0;
    bool isEnd = false;
    // The element name: up to the first space, cut at a 0 unit, trimmed as UString::trim does.
    std::size_t nameStart = 0;
    std::size_t nameEnd = 0;
    // Whether the tag can have no end tag (XMLParser::isSelfEnding of its text).
    bool selfEnding = false;

    View name(const std::u16string& text) const { return View(text.data() + nameStart, nameEnd - nameStart); }
};

// The next tag from pos: false when no "<" or no ">" follows. A ">" before the next "<" moves
// pos to that "<", so the text before it is never delivered; pos is otherwise left alone and
// marks where the text before the tag starts.
bool nextTag(const std::u16string& text, std::size_t& pos, Tag& tag)
{
    const char16_t* const base = text.data();
    const std::size_t size = text.size();
    for (;;) {
        // The first "<" or ">": a ">" first means a ">" before the next "<".
        const char16_t* bracket = findEitherUnit(base + pos, size - pos, u'<', u'>');
        if (bracket == nullptr)
            return false;
        if (*bracket == u'>') {
            const std::size_t after = static_cast<std::size_t>(bracket - base) + 1;
            const char16_t* next = findUnit(base + after, size - after, u'<');
            if (next == nullptr)
                return false;
            pos = static_cast<std::size_t>(next - base);
            continue;
        }
        const std::size_t lt = static_cast<std::size_t>(bracket - base);
        const char16_t* close = findUnit(base + lt + 1, size - lt - 1, u'>');
        if (close == nullptr)
            return false;
        const std::size_t gt = static_cast<std::size_t>(close - base);
        tag.lt = lt;
        tag.gt = gt;
        tag.isEnd = gt > lt + 1 && text[lt + 1] == u'/';
        // One search for a 0 unit serves the name and the whole tag: none lies before the name.
        const std::size_t tagEnd = endBeforeZero(text, lt, gt + 1);
        std::size_t start = lt + (tag.isEnd ? 2 : 1);
        std::size_t end = start;
        while (end < gt && text[end] != u' ')
            ++end;
        end = std::min(end, tagEnd);
        while (end > start && isWideSpace(text[end - 1]))
            --end;
        while (start < end && isWideSpace(text[start]))
            ++start;
        tag.nameStart = start;
        tag.nameEnd = end;
        const std::size_t length = tagEnd - lt;
        tag.selfEnding = length >= 2 && (text[lt + 1] == u'?' || text[lt + 1] == u'!' ||
                                         (length >= 3 && text[lt + length - 2] == u'/'));
        return true;
    }
}

// The units of a document as the scan sees them: either a whole text, or the bytes [from, to)
// of a buffer decoded a block at a time into storage that is reused, so a large document never
// needs its whole UTF-16 form (twice its size in fresh memory) at once. Blocks are cut only
// before a byte that no UTF-8 sequence continues with, so they decode to exactly the units the
// whole run gives.
class DocumentUnits {
public:
    explicit DocumentUnits(const std::u16string& whole) : m_whole(&whole) {}
    DocumentUnits(DataSource& source, std::int64_t from, std::int64_t to, std::int32_t codePage)
        : m_source(&source), m_next(from), m_end(to), m_utf8(codePage == kCodePageUTF8)
    {
    }

    const std::u16string& text() const { return m_whole != nullptr ? *m_whole : m_window; }

    // Drops the units before `drop` (later positions move down by drop) and decodes the next
    // block after the rest; false, changing nothing, once every byte was decoded.
    bool more(std::size_t drop)
    {
        if (m_next >= m_end)
            return false;
        m_window.erase(0, drop);
        // At least as much as is held, so the scans again over a tag or text longer than a
        // block add up to linear time.
        const std::size_t held = m_window.size() + m_pending.size();
        const auto count = static_cast<std::size_t>(
            std::min<std::int64_t>(m_end - m_next, static_cast<std::int64_t>(std::max(kBlockBytes, held))));
        const std::size_t had = m_pending.size();
        m_pending.resize(had + count);
        m_source->read(m_pending.data() + had, m_next, static_cast<std::int64_t>(count));
        m_next += static_cast<std::int64_t>(count);
        std::size_t cut = m_pending.size();
        if (m_utf8 && m_next < m_end) {
            while (cut > 0 && (static_cast<unsigned char>(m_pending[cut - 1]) & 0xC0) == 0x80)
                --cut;
            // The byte before the cut may start a sequence the next block continues.
            if (cut > 0)
                --cut;
        }
        const std::size_t units = m_window.size();
        m_window.resize(units + cut);
        const std::size_t written = m_utf8 ? decodeUTF8Into(m_pending.data(), cut, m_window.data() + units)
                                           : widenBytes(m_pending.data(), cut, m_window.data() + units);
        m_window.resize(units + written);
        m_pending.erase(0, cut);
        return true;
    }

    // Decodes every byte left after the units held; positions stay.
    void takeAll()
    {
        while (more(0)) {
        }
    }

private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    static std::size_t widenBytes(const char* bytes, std::size_t count, char16_t* out)
    {
        std::transform(bytes, bytes + count, out, [](char b) { return static_cast<unsigned char>(b); });
        return count;
    }

    const std::u16string* m_whole = nullptr;
    DataSource* m_source = nullptr;
    std::int64_t m_next = 0;
    std::int64_t m_end = 0;
    bool m_utf8 = false;
    std::u16string m_window;
    std::string m_pending; // bytes read but not decoded yet
};

// The nesting bound. An end tag closes the innermost open element of its name together with
// the elements opened inside it that were never closed (a "<br>" inside a paragraph): those
// nest nothing and do not count. Elements closed by their own end tag, or still open when the
// text ends, count. An end tag that closes nothing open is ignored.
//
// Until more than kMaxDepth elements are open the bound cannot be reached, and a stack of at
// most kMaxDepth + 1 names is kept, their units one after the other in one string. When it
// would pass that, one look ahead over the rest of the text (linear: a count per name spares
// the searches) marks which open and later elements end up closed by another's end tag; from
// then on only the counting elements are kept.
class Nesting {
public:
    // A start tag that can have an end tag, ending just before `after`; raises when the
    // elements it would be inside already reach the bound.
    void open(View name, std::size_t after, DocumentUnits& units)
    {
        const std::size_t ordinal = m_next++;
        if (m_resolved) {
            if (m_closedByOther[ordinal] != 0)
                return;
            push(name, ordinal);
        } else {
            push(name, ordinal);
            if (m_open.size() <= static_cast<std::size_t>(XMLParser::kMaxDepth))
                return;
            units.takeAll();
            resolve(units.text(), after);
        }
        if (m_open.size() > static_cast<std::size_t>(XMLParser::kMaxDepth))
            throwAppException(
                AppException(kErrUnexpected, "XML elements nested too deeply", "XMLParser::parse"));
    }

    void close(View name)
    {
        // Once resolved, the element an end tag closes is always the innermost counted one.
        if (m_resolved) {
            if (!m_open.empty() && nameOf(m_open.back()) == name)
                keep(m_open.size() - 1);
            return;
        }
        for (std::size_t i = m_open.size(); i > 0; --i) {
            if (nameOf(m_open[i - 1]) == name) {
                keep(i - 1);
                return;
            }
        }
    }

private:
    struct Open {
        std::size_t nameStart; // in m_names
        std::size_t nameLength;
        std::size_t ordinal;
    };

    View nameOf(const Open& open) const { return View(m_names).substr(open.nameStart, open.nameLength); }

    void push(View name, std::size_t ordinal)
    {
        m_open.push_back(Open{m_names.size(), name.size(), ordinal});
        m_names.append(name);
    }

    // Keeps the outermost `count` open elements.
    void keep(std::size_t count)
    {
        m_names.resize(m_open[count].nameStart);
        m_open.resize(count);
    }

    void resolve(const std::u16string& text, std::size_t from)
    {
        struct Pending {
            View name;
            std::size_t ordinal;
        };
        std::vector<Pending> stack;
        std::unordered_map<View, std::size_t> openCount;
        for (const Open& open : m_open) {
            stack.push_back(Pending{nameOf(open), open.ordinal});
            ++openCount[nameOf(open)];
        }
        m_closedByOther.assign(m_next, 0);
        std::size_t ordinal = m_next;
        std::size_t pos = from;
        Tag tag;
        while (nextTag(text, pos, tag)) {
            pos = tag.gt + 1;
            const View name = tag.name(text);
            if (!tag.isEnd) {
                if (!tag.selfEnding) {
                    stack.push_back(Pending{name, ordinal++});
                    m_closedByOther.push_back(0);
                    ++openCount[name];
                }
                continue;
            }
            const auto count = openCount.find(name);
            if (count == openCount.end() || count->second == 0)
                continue;
            while (stack.back().name != name) {
                m_closedByOther[stack.back().ordinal] = 1;
                --openCount[stack.back().name];
                stack.pop_back();
            }
            --count->second;
            stack.pop_back();
        }
        const std::vector<Open> open = std::move(m_open);
        const std::u16string names = std::move(m_names);
        m_open.clear();
        m_names.clear();
        for (const Open& element : open) {
            if (m_closedByOther[element.ordinal] == 0)
                push(View(names).substr(element.nameStart, element.nameLength), element.ordinal);
        }
        m_resolved = true;
    }

    std::vector<Open> m_open;
    std::u16string m_names;
    std::size_t m_next = 0;
    bool m_resolved = false;
    std::vector<std::uint8_t> m_closedByOther; // by ordinal of start tag, once resolved
};

// Runs the scan over the units, raising the parser's events.
void scanDocument(XMLParser& parser, DocumentUnits& units)
{
    Nesting nesting;
    // Reused for every tag, so their storage is allocated once.
    UString name;
    UString tag;
    UString decoded;
    std::size_t pos = 0;
    Tag found;

    parser.startDocument();
    for (;;) {
        if (!nextTag(units.text(), pos, found)) {
            // The tag may go on in the next block.
            if (!units.more(pos))
                break;
            pos = 0;
            continue;
        }
        const std::u16string& text = units.text();
        if (found.nameEnd > found.nameStart)
            name.assignWide(text.data() + found.nameStart,
                            static_cast<std::int64_t>(found.nameEnd - found.nameStart));
        else
            name.clear();

        if (found.isEnd) {
            if (pos < found.lt && holdsNonSpace(text, pos, found.lt)) {
                xmlDecodeText(text.data() + pos, found.lt - pos, decoded);
                parser.elementText(name, decoded);
            }
            nesting.close(found.name(text));
            parser.endElement(name);
        } else {
            tag.assignWide(text.data() + found.lt, static_cast<std::int64_t>(found.gt - found.lt + 1));
            if (!found.selfEnding)
                nesting.open(found.name(text), found.gt + 1, units);
            parser.startElement(name, tag);
        }
        pos = found.gt + 1;
    }
    parser.endDocument();
}

} // namespace

void XMLParser::startElement(const UString& /*name*/, const UString& /*tag*/)
{
}

void XMLParser::elementText(const UString& /*name*/, const UString& /*text*/)
{
}

void XMLParser::endElement(const UString& /*name*/)
{
}

bool XMLParser::isSelfEnding(const UString& tag)
{
    const std::u16string& t = tag.text();
    if (t.size() < 2)
        return false;
    return t[1] == u'?' || t[1] == u'!' || (t.size() >= 3 && t[t.size() - 2] == u'/');
}

void XMLParser::parse(DataSource& source)
{
    const std::int64_t length = source.length();
    // A buffer's bytes in UTF-8 or one byte per character are decoded block by block as the
    // scan goes; the UTF-16 forms and other sources are decoded whole first.
    if (auto* buffer = dynamic_cast<DataBuffer*>(&source);
        buffer != nullptr && length > 0 && length <= std::numeric_limits<std::int32_t>::max()) {
        const char* bytes = reinterpret_cast<const char*>(buffer->data());
        int bomLength = 0;
        int codePage = 0;
        detectTextEncoding(bytes, length, &bomLength, &codePage);
        if (codePage == kCodePageBytes || codePage == kCodePageUTF8) {
            // A 0 byte decodes to the 0 unit that ends the text.
            const auto* zero = static_cast<const char*>(
                std::memchr(bytes + bomLength, 0, static_cast<std::size_t>(length - bomLength)));
            const OwnBytes own{&source, bomLength, zero == nullptr ? length : zero - bytes, codePage};
            const UString standIn;
            m_ownBytes = &own;
            parseOwn(standIn);
            return;
        }
    }
    UString text;
    if (length > 0)
        source.getString(text, 0, static_cast<std::int32_t>(length));
    parseOwn(text);
}

void XMLParser::parseOwn(const UString& text)
{
    m_ownText = &text;
    try {
        parse(text);
    } catch (...) {
        m_ownText = nullptr;
        m_ownBytes = nullptr;
        throw;
    }
    m_ownText = nullptr;
    m_ownBytes = nullptr;
}

void XMLParser::parse(const UString& input)
{
    // The scan works on its own copy, so a handler that changes the caller's string cannot
    // move the ground under it; what parse(source) made is the parser's own already.
    const bool own = &input == m_ownText;
    const OwnBytes* bytes = own ? m_ownBytes : nullptr;
    m_ownText = nullptr;
    m_ownBytes = nullptr;
    if (bytes != nullptr) {
        DocumentUnits units(*bytes->source, bytes->from, bytes->to, bytes->codePage);
        scanDocument(*this, units);
        return;
    }
    std::u16string copy;
    if (!own)
        copy = input.text();
    DocumentUnits units(own ? input.text() : copy);
    scanDocument(*this, units);
}

} // namespace pelrano
