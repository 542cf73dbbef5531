/*
 * Builds a contact from the XML parser's callbacks: start tags create objects, text fills the
 * innermost open one, and end tags hand them to their parent. The open field has a single slot and
 * the open lists form a stack, so a closing list goes to the list below it or, at the bottom, to
 * the contact. parseContactData decodes a source, runs one parser over it and moves the result
 * out.
 */
#include "printing/contacts/contact_parser.h"

#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

namespace {

[[noreturn]] void raiseContactError()
{
    throwAppException(AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED")));
}

} // namespace

ContactParser::~ContactParser() = default;

void ContactParser::parse(const UString& text)
{
    // A parse that raised never reached the resets at the end, so what it left open is dropped
    // here as well.
    m_currentField.reset();
    m_openLists.clear();
    contact.reset();
    XMLParser::parse(text);
    m_currentField.reset();
    m_openLists.clear();
}

void ContactParser::startElement(const UString& name, const UString&)
{
    if (name == "contact")
        contact = std::make_unique<ContactInfo>();
    else if (name == "field")
        m_currentField = std::make_unique<ContactField>();
    else if (name == "list")
        m_openLists.push_back(std::make_unique<ContactFieldTypeList>());
}

void ContactParser::elementText(const UString& name, const UString& text)
{
    if (name == "label" || name == "value") {
        if (m_currentField)
            (name == "label" ? m_currentField->label : m_currentField->value) = text;
    } else if (name == "listType") {
        if (!m_currentField && !m_openLists.empty())
            m_openLists.back()->listType = text;
    }
}

void ContactParser::endElement(const UString& name)
{
    if (name == "field") {
        if (!m_currentField)
            raiseContactError();
        if (!m_openLists.empty())
            m_openLists.back()->append(m_currentField.release());
        else if (contact)
            contact->fields.append(m_currentField.release());
        else
            raiseContactError();
    } else if (name == "list") {
        if (m_openLists.empty() || !contact)
            raiseContactError();
        // Popped before the parent is looked for: back() must then be the enclosing list, not the
        // closing one itself.
        std::unique_ptr<ContactFieldTypeList> closed = std::move(m_openLists.back());
        m_openLists.pop_back();
        if (!m_openLists.empty())
            m_openLists.back()->addSubList(closed.release());
        else
            contact->lists.append(closed.release());
    }
}

std::unique_ptr<ContactInfo> parseContactData(DataSource& data)
{
    ContactParser parser;
    parser.parse(UString(data, 0, -1));
    if (!parser.contact)
        raiseContactError();
    return std::move(parser.contact);
}

} // namespace pelrano
