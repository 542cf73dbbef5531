/*
 * Scans a text once from left to right for '<' and '>' pairs and reports what it finds through the
 * virtual handlers, whose defaults for elements and text do nothing. A start tag leads to
 * startElement; an end tag leads to elementText, when text stands directly before it, and then to
 * endElement. Names of start and end tags are not matched against each other: only a depth count
 * is kept.
 */
#include "core/xml_parser.h"

#include "core/app_exception.h"
#include "core/data_source.h"
#include "core/xml_text.h"

namespace pelrano {

namespace {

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
    // The tag comes with its brackets, so the '/' of "<br/>" is the last character but one.
    return t[1] == u'?' || t[1] == u'!' || (t.size() >= 3 && t[t.size() - 2] == u'/');
}

void XMLParser::parse(DataSource& source)
{
    UString text;
    const std::int64_t length = source.length();
    if (length > 0)
        source.getString(text, 0, static_cast<std::int32_t>(length));
    // An empty source is still parsed, so startDocument and endDocument are called for it too.
    parse(text);
}

void XMLParser::parse(const UString& input)
{
    // The scan works on its own copy, so a handler that changes the caller's string cannot
    // move the ground under it.
    const std::u16string text = input.text();
    const std::size_t npos = std::u16string::npos;
    std::int32_t depth = 0;
    std::size_t pos = 0;

    startDocument();
    for (;;) {
        const std::size_t lt = text.find(u'<', pos);
        if (lt == npos)
            break;
        const std::size_t gt = text.find(u'>', pos);
        if (gt == npos)
            break;
        // This '>' belongs to the text before the tag. The scan restarts at the '<', so the next
        // pass pairs that with its own '>'.
        if (gt < lt) {
            pos = lt;
            continue;
        }

        // For "<>" the test gt > lt + 1 fails, and the name stays empty.
        const bool isEnd = gt > lt + 1 && text[lt + 1] == u'/';
        const std::size_t nameStart = lt + (isEnd ? 2 : 1);
        // Only the tag itself is searched, which keeps the scan linear.
        std::size_t nameEnd = lt;
        while (nameEnd < gt && text[nameEnd] != u' ')
            ++nameEnd;
        UString name;
        if (nameEnd > nameStart)
            name.assignWide(text.data() + nameStart, static_cast<std::int64_t>(nameEnd - nameStart));
        name.trim();

        if (isEnd) {
            if (pos < lt && holdsNonSpace(text, pos, lt)) {
                UString raw;
                raw.assignWide(text.data() + pos, static_cast<std::int64_t>(lt - pos));
                UString decoded;
                xmlDecodeText(raw, decoded);
                elementText(name, decoded);
            }
            // A surplus end tag leaves the depth at 0 and is still reported.
            if (depth > 0)
                --depth;
            endElement(name);
        } else {
            UString tag;
            tag.assignWide(text.data() + lt, static_cast<std::int64_t>(gt - lt + 1));
            // Only elements that stay open count, so a "<br/>" is accepted even at kMaxDepth.
            if (!isSelfEnding(tag)) {
                if (depth >= kMaxDepth)
                    throwAppException(
                        AppException(kErrUnexpected, "XML elements nested too deeply", "XMLParser::parse"));
                ++depth;
            }
            startElement(name, tag);
        }
        pos = gt + 1;
    }
    endDocument();
}

} // namespace pelrano
