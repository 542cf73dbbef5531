#pragma once

#include <cstdint>

#include "mail/html/html_element.h"

namespace pelrano {

// An attribute of a tag (name, value, the quote it was written with), or a rule of a style
// sheet (selector as name, the braced body as value). Owned by its tag.
class MevHTMLElementAttribute : public MevHTMLParentElement {
public:
    MevHTMLElementAttribute() = default;

    // Reads one attribute of an open tag at `position` (just after white space or the tag
    // name) and moves it past the attribute; false at ">" or the end of the text.
    bool parseAttribute(const char* text, std::int32_t& position);
    // Reads one style rule (selector and braced body) at `position`; false when none is left.
    bool parseStyleRule(const char* text, std::int32_t& position);

    bool hasValue() const { return m_hasValue; }
    void setValue(const char* value);
    const CharString& getValue() const { return getText(); }

    // name, and for a value '="value"' (between single quotes when the value holds a double
    // quote and no '\"'); a style rule as 'selector {', LF, its body, '}', LF.
    void appendHTML(CharString& out) const override;

private:
    bool m_hasValue = false;
    bool m_styleRule = false;
};

} // namespace pelrano
