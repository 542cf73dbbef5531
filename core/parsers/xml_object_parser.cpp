#include "core/parsers/xml_object_parser.h"

namespace pelrano {

XMLObjectParser::XMLObjectParser(XMLObject& root)
{
    m_stack.push_back(Open{&root, nullptr});
}

XMLObjectParser::~XMLObjectParser() = default;

void XMLObjectParser::startElement(const UString& name, const UString& tag)
{
    XMLObject* top = m_stack.back().object;
    Open open{top->createChild(name), nullptr};
    if (open.object == nullptr) {
        open.standIn = std::make_unique<XMLEmptyObject>(top);
        open.object = open.standIn.get();
    }
    m_stack.push_back(std::move(open));
    m_stack.back().object->setTagText(tag);
    if (isSelfEnding(tag))
        popTop();
}

void XMLObjectParser::elementText(const UString& name, const UString& text)
{
    m_stack.back().object->setElementText(name, text);
}

void XMLObjectParser::endElement(const UString& /*name*/)
{
    if (m_stack.size() > 1)
        popTop();
}

void XMLObjectParser::popTop()
{
    // Popped before elementEnded runs, so a handler that raises leaves the stack consistent.
    Open open = std::move(m_stack.back());
    m_stack.pop_back();
    open.object->elementEnded();
}

} // namespace pelrano
