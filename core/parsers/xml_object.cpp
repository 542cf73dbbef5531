#include "core/parsers/xml_object.h"

namespace pelrano {

void XMLObject::setElementText(const UString& /*name*/, const UString& /*text*/)
{
}

void XMLObject::elementEnded()
{
}

XMLObject* XMLObject::createChild(const UString& /*name*/)
{
    return nullptr;
}

void XMLObject::setTagText(const UString& /*tag*/)
{
}

void XMLEmptyObject::setElementText(const UString& name, const UString& text)
{
    m_parent->setElementText(name, text);
}

XMLObject* XMLEmptyObject::createChild(const UString& name)
{
    return m_parent->createChild(name);
}

} // namespace pelrano
