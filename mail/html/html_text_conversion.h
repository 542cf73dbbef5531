#pragma once

#include <cstdint>

#include "core/text/char_string.h"
#include "mail/html/html_element_processor.h"

namespace pelrano {

class UString;

// Gathers the text of the elements it walks into one UTF-8 buffer:
// - left out with all they hold: names beginning with "!" (comments, declarations), "style",
//   "script", "video", "xml", and the void elements but "br";
// - a line feed before "br", "p", "tr", "div" and "li" (not when collapsing);
// - each text run with its character references decoded, joined to the text before it by one
//   space (none when the text ends with a space or the run starts with one; a line feed is no
//   space); runs of white space alone add nothing;
// - three spaces after the text of a table cell (not when collapsing);
// - collapsing: every piece has its white space collapsed (runs to one space, ends trimmed);
// - maxLen 0 or more: once the text has that many bytes, the walk stops by raising
//   MevHTMLTextLimitReached (the piece that reached it stays whole).
class MevHTMLConvertToTextProcessor : public MevHTMLElementProcessor {
public:
    // sizeHint: the input's length, for which the text reserves room once.
    MevHTMLConvertToTextProcessor(bool collapseWhiteSpace, std::int32_t maxLen, std::int64_t sizeHint);

    MevHTMLElement* accept(MevHTMLElement* element) override;
    bool processChildren(MevHTMLTagElement* tag, std::int32_t depth) override;
    bool handleElement(MevHTMLElement* element) override;

    CharString& text() { return m_text; }

private:
    void checkLimit() const;

    CharString m_text;
    CharString m_pieceBuffer;
    bool m_collapseWhiteSpace;
    std::int32_t m_maxLen;
};

// Raised by the processor when the text reached its limit; convertToText catches it.
struct MevHTMLTextLimitReached {};

// HTML to plain text through a temporary document (MevHTMLDocumentElement::convertToText);
// `out` is unchanged when an exception leaves it.
void htmlToText(UString& out, const UString& html, bool collapseWhiteSpace = false, std::int32_t maxLen = -1);

} // namespace pelrano
