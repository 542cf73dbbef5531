#include "core/parsers/xml_parser.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bytes/data_source.h"
#include "core/parsers/xml_text.h"
#include "core/text/app_exception.h"
#include "core/text/byte_text.h"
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

// The nesting bound. An end tag closes the innermost open element of its name together with
// the elements opened inside it that were never closed (a "<br>" inside a paragraph): those
// nest nothing and do not count. Elements closed by their own end tag, or still open when the
// text ends, count. An end tag that closes nothing open is ignored.
//
// Until more than kMaxDepth elements are open the bound cannot be reached, and a stack of at
// most kMaxDepth + 1 names is kept. When it would pass that, one look ahead over the rest of
// the text (linear: a count per name spares the searches) marks which open and later elements
// end up closed by another's end tag; from then on only the counting elements are kept.
class Nesting {
public:
    explicit Nesting(const std::u16string& text) : m_text(text) {}

    // A start tag that can have an end tag, ending just before `after`; raises when the
    // elements it would be inside already reach the bound.
    void open(View name, std::size_t after)
    {
        const std::size_t ordinal = m_next++;
        if (m_resolved) {
            if (m_closedByOther[ordinal] != 0)
                return;
            m_open.push_back(Open{name, ordinal});
        } else {
            m_open.push_back(Open{name, ordinal});
            if (m_open.size() <= static_cast<std::size_t>(XMLParser::kMaxDepth))
                return;
            resolve(after);
        }
        if (m_open.size() > static_cast<std::size_t>(XMLParser::kMaxDepth))
            throwAppException(
                AppException(kErrUnexpected, "XML elements nested too deeply", "XMLParser::parse"));
    }

    void close(View name)
    {
        // Once resolved, the element an end tag closes is always the innermost counted one.
        if (m_resolved) {
            if (!m_open.empty() && m_open.back().name == name)
                m_open.pop_back();
            return;
        }
        for (std::size_t i = m_open.size(); i > 0; --i) {
            if (m_open[i - 1].name == name) {
                m_open.resize(i - 1);
                return;
            }
        }
    }

private:
    struct Open {
        View name;
        std::size_t ordinal;
    };

    void resolve(std::size_t from)
    {
        std::vector<Open> stack = m_open;
        std::unordered_map<View, std::size_t> openCount;
        for (const Open& open : stack)
            ++openCount[open.name];
        m_closedByOther.assign(m_next, 0);
        std::size_t ordinal = m_next;
        std::size_t pos = from;
        Tag tag;
        while (nextTag(m_text, pos, tag)) {
            pos = tag.gt + 1;
            const View name = tag.name(m_text);
            if (!tag.isEnd) {
                if (!tag.selfEnding) {
                    stack.push_back(Open{name, ordinal++});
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
        std::vector<Open> counted;
        for (const Open& open : m_open) {
            if (m_closedByOther[open.ordinal] == 0)
                counted.push_back(open);
        }
        m_open = std::move(counted);
        m_resolved = true;
    }

    const std::u16string& m_text;
    std::vector<Open> m_open;
    std::size_t m_next = 0;
    bool m_resolved = false;
    std::vector<std::uint8_t> m_closedByOther; // by ordinal of start tag, once resolved
};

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
    UString text;
    const std::int64_t length = source.length();
    if (length > 0)
        source.getString(text, 0, static_cast<std::int32_t>(length));
    m_ownText = &text;
    try {
        parse(text);
    } catch (...) {
        m_ownText = nullptr;
        throw;
    }
    m_ownText = nullptr;
}

void XMLParser::parse(const UString& input)
{
    // The scan works on its own copy, so a handler that changes the caller's string cannot
    // move the ground under it; the text of parse(source) is the parser's own already.
    std::u16string copy;
    if (&input != m_ownText)
        copy = input.text();
    const std::u16string& text = &input == m_ownText ? input.text() : copy;
    m_ownText = nullptr;
    Nesting nesting(text);
    // Reused for every tag, so their storage is allocated once.
    UString name;
    UString tag;
    UString decoded;
    std::size_t pos = 0;
    Tag found;

    startDocument();
    while (nextTag(text, pos, found)) {
        if (found.nameEnd > found.nameStart)
            name.assignWide(text.data() + found.nameStart,
                            static_cast<std::int64_t>(found.nameEnd - found.nameStart));
        else
            name.clear();

        if (found.isEnd) {
            if (pos < found.lt && holdsNonSpace(text, pos, found.lt)) {
                xmlDecodeText(text.data() + pos, found.lt - pos, decoded);
                elementText(name, decoded);
            }
            nesting.close(found.name(text));
            endElement(name);
        } else {
            tag.assignWide(text.data() + found.lt, static_cast<std::int64_t>(found.gt - found.lt + 1));
            if (!found.selfEnding)
                nesting.open(found.name(text), found.gt + 1);
            startElement(name, tag);
        }
        pos = found.gt + 1;
    }
    endDocument();
}

} // namespace pelrano
