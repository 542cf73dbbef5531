/*
 * Turns HTML into plain text by parsing it into a document and walking the body with a processor
 * that appends to one buffer. Without a limit the whole tree is built first and then walked. With
 * a limit the processor is attached to the body before the parse and sees each child as it
 * finishes, so the exception that ends the gathering also ends the parse. Both ways finish in
 * convertToText, which writes the result only after the walk is over.
 */
#include "mail/html/html_text_conversion.h"

#include <cstring>

#include "core/parsers/html_entities.h"
#include "core/text/code_page.h"
#include "core/text/ustring.h"
#include "mail/html/html_tag_element.h"

namespace pelrano {

namespace {

bool isLeftOutOfText(const CharString& name)
{
    static const char* const kNames[] = {"style", "script", "video",  "xml",   "area",  "base",
                                         "col",   "embed",  "hr",     "img",   "input", "link",
                                         "meta",  "param",  "source", "track", "wbr"};
    if (name.startsWith("!"))
        return true;
    for (const char* leftOut : kNames) {
        if (name.equals(leftOut))
            return true;
    }
    return false;
}

bool startsTextLine(const CharString& name)
{
    return name.equals("br") || name.equals("p") || name.equals("tr") || name.equals("div") ||
           name.equals("li");
}

bool isTableCell(const CharString& name)
{
    return name.equals("td") || name.equals("th");
}

bool isOnlyWhiteSpace(const CharString& text)
{
    // A no-break space counts as white space; in UTF-8 it is the two bytes C2 A0. C2 before
    // another byte, as in C2 A9, or at the very end is text. An empty string gives true.
    const char* bytes = text.c_str();
    for (std::int32_t i = 0; i < text.length(); ++i) {
        const char c = bytes[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '\xC2' && i + 1 < text.length() && bytes[i + 1] == '\xA0') {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

// Where parsing starts: the first "<body" in any case, else the start.
std::int64_t htmlBodyStart(const char* text, std::int64_t length)
{
    static const char kBody[] = "<body";
    for (const char* at = text; at != nullptr && text + length - at >= 5;) {
        at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(text + length - at)));
        if (at == nullptr || text + length - at < 5)
            break;
        std::int32_t i = 1;
        // Setting bit 0x20 lower-cases an ASCII letter, so "<BODY" matches too. For "<bold" the
        // loop stops at i = 3, and the search goes on after that "<".
        while (i < 5 && (at[i] | 0x20) == kBody[i])
            ++i;
        if (i == 5)
            return at - text;
        ++at;
    }
    return 0;
}

// Takes the child processor off the body again, also when an exception leaves the parse.
class ChildProcessorLink {
public:
    explicit ChildProcessorLink(MevHTMLDocumentElement& document) : m_document(document) {}
    ~ChildProcessorLink()
    {
        // Looked up with false, so that cleaning up never makes a body. The processor is a local
        // of convertToText while the document lives on, so a pointer left in the body would
        // dangle.
        if (MevHTMLTagElement* body = m_document.getBody(false))
            body->setChildProcessor(nullptr);
    }
    ChildProcessorLink(const ChildProcessorLink&) = delete;
    ChildProcessorLink& operator=(const ChildProcessorLink&) = delete;

private:
    MevHTMLDocumentElement& m_document;
};

} // namespace

MevHTMLConvertToTextProcessor::MevHTMLConvertToTextProcessor(bool collapseWhiteSpace, std::int32_t maxLen,
                                                             std::int64_t sizeHint)
    : m_collapseWhiteSpace(collapseWhiteSpace), m_maxLen(maxLen)
{
    // Only a reservation: a hint that is not positive or does not fit 32 bits is ignored, and the
    // text grows as needed.
    if (sizeHint > 0 && sizeHint < INT32_MAX)
        m_text.needExtraLength(static_cast<std::int32_t>(sizeHint));
    m_text.setMinimumGrowth(1000);
    m_pieceBuffer.needExtraLength(1000);
    m_pieceBuffer.setMinimumGrowth(1000);
}

MevHTMLElement* MevHTMLConvertToTextProcessor::accept(MevHTMLElement* element)
{
    return isLeftOutOfText(element->getName()) ? nullptr : element;
}

bool MevHTMLConvertToTextProcessor::processChildren(MevHTMLTagElement* tag, std::int32_t depth)
{
    // True lets the walk go on with what follows the left-out tag; nothing below the tag is
    // visited.
    if (accept(tag) == nullptr)
        return true;
    // Compared after the walk, so a cell that gave no text adds no spaces. A row with the cells
    // "a" and "b" gives a line feed, then " a   b   ": the spaces after "a" also serve as the
    // separator before "b".
    const std::int32_t before = m_text.length();
    if (!MevHTMLElementProcessor::processChildren(tag, depth))
        return false;
    // A cell's text is kept apart from the next cell's.
    if (!m_collapseWhiteSpace && isTableCell(tag->getName()) && m_text.length() > before)
        m_text += "   ";
    return true;
}

bool MevHTMLConvertToTextProcessor::handleElement(MevHTMLElement* element)
{
    // Comes before the text check, because a "br" has no text of its own and would return there.
    if (!m_collapseWhiteSpace && startsTextLine(element->getName()))
        m_text += "\n";
    if (!element->hasText())
        return true;
    m_pieceBuffer.assignBytes(element->textBytes(), element->textLength());
    // Decoded before the white space is looked at, so that blanks written as references are
    // collapsed or dropped like literal ones.
    decodeCharacterReferences(m_pieceBuffer);
    if (m_collapseWhiteSpace)
        m_pieceBuffer.collapseWhiteSpace();
    if (m_pieceBuffer.isEmpty() || isOnlyWhiteSpace(m_pieceBuffer))
        return true;
    if (!m_text.isEmpty() && !m_text.endsWith(" ") && m_pieceBuffer.c_str()[0] != ' ')
        m_text += " ";
    m_text.appendBytes(m_pieceBuffer.c_str(), m_pieceBuffer.length());
    // Checked after the append, which keeps the piece whole: with a limit of 5, "abc" passes, then
    // "defg" makes "abc defg", 8 bytes, and the walk stops there. A limit of 0 stops after the
    // first piece.
    checkLimit();
    return true;
}

void MevHTMLConvertToTextProcessor::checkLimit() const
{
    if (m_maxLen >= 0 && m_text.length() >= m_maxLen)
        throw MevHTMLTextLimitReached();
}

void MevHTMLDocumentElement::convertToText(UString& out, const UString& html, bool collapseWhiteSpace,
                                           std::int32_t maxLen)
{
    clear();
    std::int64_t byteCount = 0;
    const char* utf8 = html.toMultiByteSafe(kCodePageUTF8, &byteCount);
    const std::int64_t start = htmlBodyStart(utf8, byteCount);
    // Declared outside the try block, so the text gathered up to the limit is still there after
    // the catch.
    MevHTMLConvertToTextProcessor processor(collapseWhiteSpace, maxLen, html.length());
    try {
        if (maxLen >= 0) {
            // Made before the processor is attached, so the body is released however the parse
            // ends. It is destroyed before the processor it guards against.
            ChildProcessorLink link(*this);
            getBody(true)->setChildProcessor(&processor);
            parse(utf8 + start, byteCount - start);
        } else {
            parse(utf8 + start, byteCount - start);
            getBody(true)->applyProcessor(processor, true);
        }
    } catch (const MevHTMLTextLimitReached&) {
    }
    if (collapseWhiteSpace)
        processor.text().collapseWhiteSpace();
    // The only write to the result, which is why an exception that passes the catch above leaves
    // it as it was.
    out.assignCharString(processor.text(), kCodePageUTF8);
}

void htmlToText(UString& out, const UString& html, bool collapseWhiteSpace, std::int32_t maxLen)
{
    MevHTMLDocumentElement document;
    document.convertToText(out, html, collapseWhiteSpace, maxLen);
}

} // namespace pelrano
