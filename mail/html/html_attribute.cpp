#include "mail/html/html_attribute.h"

#include <cstring>

#include "core/parsers/attribute_value.h"

namespace pelrano {

namespace {

bool isAttributeSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool MevHTMLElementAttribute::parseAttribute(const char* text, std::int32_t& position)
{
    std::int32_t i = position;
    while (isAttributeSpace(text[i]) || text[i] == '/')
        ++i;
    if (text[i] == 0 || text[i] == '>')
        return false;
    // The name runs to white space, "=", ">" or the end; an attribute without "=" has no value.
    const std::int32_t nameStart = i;
    while (text[i] != 0 && text[i] != '=' && text[i] != '>' && !isAttributeSpace(text[i]))
        ++i;
    const std::int32_t nameEnd = i;
    std::int32_t afterName = i;
    while (isAttributeSpace(text[afterName]))
        ++afterName;
    CharString name;
    name.assign(text, nameStart, nameEnd);
    name.toLowerCase();
    if (text[afterName] != '=') {
        if (name.isEmpty())
            return false;
        m_name = name;
        m_hasValue = false;
        position = nameEnd;
        return true;
    }
    CharString value;
    AttributeRange range;
    if (!readAttributeValue(value, text, afterName, false, &range))
        return false;
    std::int64_t resume = range.rawEnd >= 0 ? range.rawEnd : range.valueEnd;
    if (resume < 0) {
        // No value before the ">" or the end: the "=" stands alone.
        resume = afterName + 1;
    }
    if (name.isEmpty()) {
        // Nothing names this value; it is skipped, so the walk still moves on.
        position = static_cast<std::int32_t>(resume);
        return parseAttribute(text, position);
    }
    m_name = name;
    value.trim();
    setValue(value.c_str());
    position = static_cast<std::int32_t>(resume);
    return true;
}

bool MevHTMLElementAttribute::parseStyleRule(const char* text, std::int32_t& position)
{
    m_styleRule = true;
    const char* s = text + position;
    const char* open = std::strchr(s, '{');
    if (open == nullptr || std::strchr(open, '}') == nullptr)
        return false;
    setName(s, 0, static_cast<std::int32_t>(open - s));
    while (m_name.startsWith("}")) {
        CharString rest(m_name.c_str() + 1);
        setName(rest.c_str());
    }
    const char* close = nullptr;
    if (m_name.startsWith("@")) {
        int depth = 1;
        for (const char* p = open + 1; *p != 0; ++p) {
            if (*p == '{')
                ++depth;
            if (*p == '}' && --depth == 0) {
                close = p;
                break;
            }
        }
        if (close == nullptr)
            return false;
    } else {
        close = std::strchr(open + 1, '}');
    }
    setText(open + 1, 0, static_cast<std::int32_t>(close - open - 1));
    m_hasValue = true;
    position += static_cast<std::int32_t>(close + 1 - s);
    return true;
}

void MevHTMLElementAttribute::setValue(const char* value)
{
    setText(value);
    m_hasValue = true;
}

void MevHTMLElementAttribute::appendHTML(CharString& out) const
{
    out.setMinimumGrowth(50);
    out.appendBytes(m_name.c_str(), m_name.length());
    if (m_styleRule) {
        out += " {\n";
        appendText(out);
        out += "}\n";
        return;
    }
    if (!m_hasValue)
        return;
    const CharString& value = getText();
    char quote = '"';
    if (std::strchr(value.c_str(), '"') != nullptr && value.find("\\\"", 0) < 0)
        quote = '\'';
    const char quoteText[2] = {quote, 0};
    out += "=";
    out += quoteText;
    out.appendBytes(value.c_str(), value.length());
    out += quoteText;
}

} // namespace pelrano
