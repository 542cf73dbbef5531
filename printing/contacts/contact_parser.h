#pragma once

#include <memory>
#include <vector>

#include "core/parsers/xml_parser.h"
#include "printing/contacts/contact_info.h"

namespace pelrano {

class DataSource;

// Reads the contact XML of a "CONT" print job into a ContactInfo. It reacts to the elements
// "contact", "field", "label", "value", "list" and "listType" (exact names); attributes and
// every other element are ignored, and the children of an ignored element are read as if it
// were not there. Fields and lists join their parent when their end tag comes, in that order;
// a "field" or "list" whose end tag never comes is not part of the contact. A second
// "contact" start discards the first with all it held.
//
// Failures are AppException kErrUnexpected ("ERR_UNEXPECTED"): a "field" end tag without an open
// field, or outside every list before any contact; a "list" end tag without an open list or
// before any contact. A failure ends the parse. One parser reads one document. Any thread, one at
// a time.
class ContactParser : public XMLParser {
public:
    ContactParser() = default;
    ~ContactParser() override;

    using XMLParser::parse;
    // Drops what an earlier parse left, then reads the text; `contact` is the result or null.
    void parse(const UString& text) override;

    void startElement(const UString& name, const UString& tag) override;
    void elementText(const UString& name, const UString& text) override;
    void endElement(const UString& name) override;

    // The contact read, owned by the parser until a caller takes it.
    std::unique_ptr<ContactInfo> contact;

private:
    std::unique_ptr<ContactField> m_currentField;
    // The lists whose start tag was seen and whose end tag was not, innermost last.
    std::vector<std::unique_ptr<ContactFieldTypeList>> m_openLists;
};

// The contact of the whole source (decoded with byte-order-mark and UTF-8 detection), owned
// by the caller. Raises kErrUnexpected ("ERR_UNEXPECTED") for the parser's failures and for a
// document without a "contact" element.
std::unique_ptr<ContactInfo> parseContactData(DataSource& data);

} // namespace pelrano
