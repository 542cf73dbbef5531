#pragma once

#include <vector>

#include "core/parsers/xml_parser.h"
#include "core/text/ustring.h"

namespace pelrano {

// Picks the news texts out of the maker's RSS document: the description of each "item" that
// starts with the news prefix "Orvandelle:", less its first 12 characters (the prefix and the
// blank after it; a text of the bare prefix stays whole). Element names and the prefix compare
// exactly, case included; the channel's own description and items without a prefixed
// description add nothing, an item with two adds two. Texts are appended in document order.
class RSSParser : public XMLParser {
public:
    static constexpr const char* kNewsPrefix = "Orvandelle:";
    static constexpr std::int64_t kRemovedCharacters = 12;

    // `messages` (not owned) receives the texts; it must outlive the parse.
    explicit RSSParser(std::vector<UString>& messages) : m_messages(messages) {}

    void startElement(const UString& name, const UString& tag) override;
    void elementText(const UString& name, const UString& text) override;
    void endElement(const UString& name) override;

private:
    std::vector<UString>& m_messages;
    bool m_inItem = false;
};

} // namespace pelrano
