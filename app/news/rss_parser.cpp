/*
 * Collects prefixed news descriptions: an item's start and end switch a flag, and element texts
 * count while it is set, which keeps the channel's own description out.
 */
#include "app/news/rss_parser.h"

namespace pelrano {

void RSSParser::startElement(const UString& name, const UString&)
{
    if (name == "item")
        m_inItem = true;
}

void RSSParser::elementText(const UString& name, const UString& text)
{
    if (!m_inItem || name != "description" || !text.startsWith(kNewsPrefix))
        return;
    UString message(text);
    message.remove(0, kRemovedCharacters);
    m_messages.push_back(message);
}

void RSSParser::endElement(const UString& name)
{
    if (name == "item")
        m_inItem = false;
}

} // namespace pelrano
