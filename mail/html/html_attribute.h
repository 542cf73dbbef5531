#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "mail/html/html_element.h"

namespace pelrano {

class HtmlFinder;

// An element whose text is a value (an attribute, a style rule, one declaration of either).
class MevHTMLValueElement : public MevHTMLParentElement {
public:
    const CharString& getValue() const { return getText(); }

    // The value as a percentage: it ends in "%" and the number before it (atoi) is above 0.
    // Otherwise false with 0.
    bool getPercentValue(std::int32_t& out) const;
    // The value as pixels: it does not end in "%", the number before a final "px" (or of the
    // whole value) is above 0. Otherwise false with 0.
    bool getPixelValue(std::int32_t& out) const;
};

// One declaration of a style value ("color: red"): the property as name, its value as text.
// Owned by its attribute or rule.
class MevHTMLElementAttributeParameter : public MevHTMLValueElement {
public:
    void setValue(const char* value) { setText(value); }

    // Reads one declaration at `position` and moves past it and the ";" and blanks after it;
    // false when no "name:" is left. A "{" after the ":" (a selector in front of a block) is
    // stepped over first; a ";" after an "&" of the same stretch belongs to a character reference
    // and does not end the value. The name is lower case, only its last space-separated word.
    bool parse(const char* text, std::int32_t& position);

    // name ":" value ";" with no spaces.
    void appendHTML(CharString& out) const override;

private:
    friend class MevHTMLElementAttribute;
    bool parse(const char* text, std::int32_t& position, HtmlFinder& openBraces, HtmlFinder& closeBraces);
};

// An attribute of a tag (name, value, the quote it was written with), or a rule of a style
// sheet (selector as name, the braced body as value). Owned by its tag, or by its at-rule.
//
// The value is split into its declarations (parameters) the first time they are asked for;
// from then on they are the value (the text is emptied) and the attribute is written from them.
// An at-rule's rules ("@media" blocks) are its nested attributes. Both lists hold only elements
// this attribute owns.
class MevHTMLElementAttribute : public MevHTMLValueElement {
public:
    MevHTMLElementAttribute() = default;

    // Reads one attribute of an open tag at `position` (just after white space or the tag
    // name) and moves it past the attribute; false at ">" or the end of the text (its size, or
    // a NUL before it). Reads only the attribute's own bytes, so reading every attribute of a
    // tag costs time linear in the tag.
    bool parseAttribute(std::string_view text, std::int32_t& position);
    // Reads one style rule (selector and braced body) at `position`; false when none is left.
    bool parseStyleRule(const char* text, std::int32_t& position);

    bool hasValue() const { return m_hasValue || !m_parameters.empty(); }
    void setValue(const char* value);

    // The declarations of the value, split from it on first use.
    const std::vector<MevHTMLElementAttributeParameter*>& getParameters();
    // The last parameter named `name` (exact bytes); with `create`, a new one at the end when
    // there is none.
    MevHTMLElementAttributeParameter* getParameter(const char* name, bool create);
    // A new parameter named `name` (trimmed, case kept) at the end of the value.
    MevHTMLElementAttributeParameter* createParameter(const char* name);
    // Appends the parameter to the value and owns it (it leaves any former owner).
    MevHTMLElementAttributeParameter* addParameter(MevHTMLElementAttributeParameter* parameter);

    // The rules inside an at-rule.
    const std::vector<MevHTMLElementAttribute*>& getAttributes() const { return m_attributes; }
    MevHTMLElementAttribute* addAttribute(MevHTMLElementAttribute* attribute);

    // Empties the value, deleting parameters and nested rules; name and parent stay, and a
    // later split finds no parameter.
    void clear() override;
    bool deleteOwnedElement(MevHTMLElement* element) override;
    bool detachOwnedElement(MevHTMLElement* element) override;

    // name, and for a value '="value"' (between single quotes when the value holds a double
    // quote and no '\"'); a style rule as 'selector {', LF, its body, '}', LF.
    void appendHTML(CharString& out) const override;
    // The value: nested rules, then the parameters (a rule's each on its own indented line),
    // else the text as it stands.
    void appendText(CharString& out) const override;

private:
    std::vector<MevHTMLElementAttribute*> m_attributes;
    std::vector<MevHTMLElementAttributeParameter*> m_parameters;
    bool m_hasValue = false;
    bool m_styleRule = false;
    bool m_parametersParsed = false;
};

} // namespace pelrano
