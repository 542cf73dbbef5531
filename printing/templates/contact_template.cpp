/*
 * Fills a contact template from XML text. read() makes the template the parser's root; an
 * element's text passes from ContactTemplate to PrintTemplate to TemplateItem until one knows the
 * name, and createChild gives the object that takes the elements inside. The paper, the cell and
 * its fields are all built on the same m_units.
 */
#include "printing/templates/contact_template.h"

#include <algorithm>

#include "core/parsers/xml_object_parser.h"

namespace pelrano {

namespace {

// A count of at least 1 ("columns", "rows").
std::int16_t countOf(const UString& text)
{
    // Clamped before the cast, which could otherwise change the value: 40000 gives 32767, and 0
    // gives 1.
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(text.toLong(), 1, INT16_MAX));
}

} // namespace

PrintTemplate::PrintTemplate(const PageDefaults& defaults)
    : TemplateItem(m_units), pageSettings(m_units, defaults)
{
}

void PrintTemplate::setElementText(const UString& elementName, const UString& text)
{
    if (elementName.equals("name"))
        name = text;
    else if (elementName.equals("measurement"))
        m_units.metric = text.equalsIgnoreCase("mm");
    else if (elementName.equals("type"))
        type = text;
    else
        TemplateItem::setElementText(elementName, text);
}

XMLObject* PrintTemplate::createChild(const UString& elementName)
{
    return elementName.equals("pageSettings") ? &pageSettings : nullptr;
}

XMLObject* TemplateContact::createChild(const UString& name)
{
    if (!name.equals("field"))
        return nullptr;
    // Held by pointer, so the item returned here keeps its address when later fields make the
    // vector grow.
    fields.push_back(std::make_unique<TextFieldItem>(units()));
    return fields.back().get();
}

ContactTemplate::ContactTemplate(const PageDefaults& defaults) : PrintTemplate(defaults), contact(m_units)
{
}

void ContactTemplate::setElementText(const UString& elementName, const UString& text)
{
    if (elementName.equals("columns"))
        columns = countOf(text);
    else if (elementName.equals("rows"))
        rows = countOf(text);
    else
        PrintTemplate::setElementText(elementName, text);
}

XMLObject* ContactTemplate::createChild(const UString& elementName)
{
    if (elementName.equals("contact"))
        return &contact;
    return PrintTemplate::createChild(elementName);
}

void ContactTemplate::read(DataSource& data)
{
    // Without this, a second read would start with the unit the first one left.
    m_units.metric = false;
    XMLObjectParser parser(*this);
    parser.parse(data);
}

} // namespace pelrano
