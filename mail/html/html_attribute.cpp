#include "mail/html/html_attribute.h"

#include <algorithm>
#include <cstring>

#include "core/parsers/attribute_value.h"
#include "mail/html/html_finder.h"

namespace pelrano {

namespace {

bool isAttributeSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The number before `suffixLength` bytes of the value, trimmed, as atoi reads it.
std::int32_t leadingNumber(const CharString& value, std::int32_t suffixLength)
{
    CharString number;
    number.assignBytes(value.c_str(), value.length() - suffixLength);
    number.trim();
    return number.toInt();
}

} // namespace

bool MevHTMLElementAttribute::parseAttribute(std::string_view text, std::int32_t& position)
{
    const auto at = [&text](std::int64_t i) {
        return i < static_cast<std::int64_t>(text.size()) ? text[static_cast<std::size_t>(i)] : '\0';
    };
    // A value that nothing names is skipped, and the walk moves on to the next attribute;
    // `position` moves only when an attribute was read.
    std::int32_t start = position;
    for (;;) {
        std::int32_t i = start;
        while (isAttributeSpace(at(i)) || at(i) == '/')
            ++i;
        if (at(i) == 0 || at(i) == '>')
            return false;
        // The name runs to white space, "=", ">" or the end; an attribute without "=" has no value.
        const std::int32_t nameStart = i;
        while (at(i) != 0 && at(i) != '=' && at(i) != '>' && !isAttributeSpace(at(i)))
            ++i;
        const std::int32_t nameEnd = i;
        std::int32_t afterName = i;
        while (isAttributeSpace(at(afterName)))
            ++afterName;
        CharString name;
        name.assignBytes(text.data() + nameStart, nameEnd - nameStart);
        name.toLowerCase();
        if (at(afterName) != '=') {
            if (name.isEmpty())
                return false;
            assignName(name);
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
        start = static_cast<std::int32_t>(resume);
        if (name.isEmpty())
            continue;
        position = start;
        assignName(name);
        value.trim();
        setValue(value.c_str());
        return true;
    }
}

bool MevHTMLElementAttribute::parseStyleRule(const char* text, std::int32_t& position)
{
    m_styleRule = true;
    const char* s = text + position;
    const char* open = std::strchr(s, '{');
    if (open == nullptr || std::strchr(open, '}') == nullptr)
        return false;
    setName(s, 0, static_cast<std::int32_t>(open - s));
    while (m_name.get().startsWith("}")) {
        CharString rest(m_name.c_str() + 1);
        setName(rest.c_str());
    }
    const char* close = nullptr;
    if (m_name.get().startsWith("@")) {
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

const std::vector<MevHTMLElementAttributeParameter*>& MevHTMLElementAttribute::getParameters()
{
    if (m_parametersParsed)
        return m_parameters;
    m_parametersParsed = true;
    const char* text = m_text.c_str();
    const std::int64_t length = m_text.length();
    HtmlFinder openBraces(text, length, "{", false);
    HtmlFinder closeBraces(text, length, "}", false);
    std::int32_t position = 0;
    while (position < length && text[position] != 0) {
        auto* parameter = new MevHTMLElementAttributeParameter();
        if (!parameter->parse(text, position, openBraces, closeBraces)) {
            delete parameter;
            break;
        }
        m_parameters.push_back(parameter);
        addOwnedElement(parameter);
    }
    // What follows a declaration that cannot be read goes with the text.
    m_text.clear();
    return m_parameters;
}

MevHTMLElementAttributeParameter* MevHTMLElementAttribute::getParameter(const char* name, bool create)
{
    MevHTMLElementAttributeParameter* found = findElementByName(getParameters(), name, true);
    if (found != nullptr || !create)
        return found;
    return createParameter(name);
}

MevHTMLElementAttributeParameter* MevHTMLElementAttribute::createParameter(const char* name)
{
    getParameters();
    auto* parameter = new MevHTMLElementAttributeParameter();
    parameter->setName(name != nullptr ? name : "");
    m_parameters.push_back(parameter);
    addOwnedElement(parameter);
    return parameter;
}

MevHTMLElementAttributeParameter*
MevHTMLElementAttribute::addParameter(MevHTMLElementAttributeParameter* parameter)
{
    getParameters();
    if (ownsElement(parameter))
        eraseListedElement(m_parameters, parameter);
    m_parameters.push_back(parameter);
    addOwnedElement(parameter);
    return parameter;
}

MevHTMLElementAttribute* MevHTMLElementAttribute::addAttribute(MevHTMLElementAttribute* attribute)
{
    if (ownsElement(attribute))
        eraseListedElement(m_attributes, attribute);
    m_attributes.push_back(attribute);
    addOwnedElement(attribute);
    return attribute;
}

void MevHTMLElementAttribute::clear()
{
    m_parameters.clear();
    m_attributes.clear();
    MevHTMLParentElement::clear();
    m_parametersParsed = false;
    m_styleRule = false;
}

bool MevHTMLElementAttribute::deleteOwnedElement(MevHTMLElement* element)
{
    if (!ownsElement(element))
        return false;
    eraseListedElement(m_parameters, element);
    eraseListedElement(m_attributes, element);
    return MevHTMLParentElement::deleteOwnedElement(element);
}

bool MevHTMLElementAttribute::detachOwnedElement(MevHTMLElement* element)
{
    if (!ownsElement(element))
        return false;
    eraseListedElement(m_parameters, element);
    eraseListedElement(m_attributes, element);
    return MevHTMLParentElement::detachOwnedElement(element);
}

void MevHTMLElementAttribute::appendText(CharString& out) const
{
    if (!m_attributes.empty()) {
        out.setMinimumGrowth(50);
        for (const MevHTMLElementAttribute* rule : m_attributes)
            rule->appendHTML(out);
    }
    if (!m_parametersParsed) {
        MevHTMLElement::appendText(out);
        return;
    }
    out.setMinimumGrowth(50);
    for (const MevHTMLElementAttributeParameter* parameter : m_parameters) {
        if (m_styleRule)
            out += "   ";
        parameter->appendHTML(out);
        if (m_styleRule)
            out += "\n";
    }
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
    if (!hasValue())
        return;
    CharString written;
    appendText(written);
    const CharString& value = written;
    char quote = '"';
    if (std::strchr(value.c_str(), '"') != nullptr && value.find("\\\"", 0) < 0)
        quote = '\'';
    const char quoteText[2] = {quote, 0};
    out += "=";
    out += quoteText;
    out.appendBytes(value.c_str(), value.length());
    out += quoteText;
}

bool MevHTMLElementAttributeParameter::parse(const char* text, std::int32_t& position)
{
    const auto length = static_cast<std::int64_t>(std::strlen(text));
    HtmlFinder openBraces(text, length, "{", false);
    HtmlFinder closeBraces(text, length, "}", false);
    return parse(text, position, openBraces, closeBraces);
}

bool MevHTMLElementAttributeParameter::parse(const char* text, std::int32_t& position, HtmlFinder& openBraces,
                                             HtmlFinder& closeBraces)
{
    const char* colon = std::strchr(text + position, ':');
    if (colon != nullptr) {
        // "a:hover { color: red }": the declaration is the one inside the block.
        const std::int64_t open = openBraces.find(position);
        const std::int64_t close = closeBraces.find(position);
        if (open > colon - text && close > open) {
            position = static_cast<std::int32_t>(open + 1);
            colon = std::strchr(text + position, ':');
        }
    }
    if (colon == nullptr)
        return false;
    CharString name;
    name.assignBytes(text + position, static_cast<std::int32_t>(colon - (text + position)));
    name.trim();
    name.toLowerCase();
    // Only the last word names the property ("x y: 1" is y).
    const char* lastSpace = std::strrchr(name.c_str(), ' ');
    if (lastSpace != nullptr) {
        CharString word(lastSpace + 1);
        name = word;
    }
    if (name.isEmpty())
        return false;
    assignName(name);
    // The value ends at a ";" whose stretch holds no "&" (else the ";" ends a character
    // reference such as "&amp;"), or at the end of the text.
    const char* valueStart = colon + 1;
    const char* stretch = valueStart;
    const char* end = nullptr;
    for (;;) {
        const char* semicolon = std::strchr(stretch, ';');
        if (semicolon == nullptr) {
            end = stretch + std::strlen(stretch);
            break;
        }
        if (std::memchr(stretch, '&', static_cast<std::size_t>(semicolon - stretch)) == nullptr) {
            end = semicolon;
            break;
        }
        stretch = semicolon + 1;
    }
    CharString value;
    value.assignBytes(valueStart, static_cast<std::int32_t>(end - valueStart));
    value.trim();
    m_text.assignBytes(value.c_str(), value.length());
    // Past the ";" and the blanks after it (a no-break space whole).
    const char* next = end;
    for (;;) {
        if (*next == ';' || isAttributeSpace(*next)) {
            ++next;
        } else if (next[0] == '\xC2' && next[1] == '\xA0') {
            next += 2;
        } else {
            break;
        }
    }
    position = static_cast<std::int32_t>(next - text);
    return true;
}

void MevHTMLElementAttributeParameter::appendHTML(CharString& out) const
{
    out.needExtraLength(m_name.length() + m_text.length() + 2);
    out.appendBytes(m_name.c_str(), m_name.length());
    out += ":";
    out.appendBytes(m_text.c_str(), m_text.length());
    out += ";";
}

bool MevHTMLValueElement::getPercentValue(std::int32_t& out) const
{
    out = 0;
    if (m_text.isEmpty() || !m_text.get().endsWith("%"))
        return false;
    const std::int32_t number = leadingNumber(m_text.get(), 1);
    if (number <= 0)
        return false;
    out = number;
    return true;
}

bool MevHTMLValueElement::getPixelValue(std::int32_t& out) const
{
    out = 0;
    if (m_text.isEmpty() || m_text.get().endsWith("%"))
        return false;
    const std::int32_t number = leadingNumber(m_text.get(), m_text.get().endsWith("px") ? 2 : 0);
    if (number <= 0)
        return false;
    out = number;
    return true;
}

} // namespace pelrano
