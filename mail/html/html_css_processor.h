#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/text/char_string.h"
#include "mail/html/html_element_processor.h"

namespace pelrano {

class MevHTMLElementAttribute;
class MevHTMLElementAttributeParameter;

// Works on the "style" elements of a walk (or of MevHTMLTagElement::processStyleElements):
// each one goes to handleStyleElement.
class MevHTMLCSSElementProcessor : public MevHTMLElementProcessor {
public:
    MevHTMLCSSElementProcessor();

    bool handleTagElement(MevHTMLTagElement* tag) override;
    // True goes on; false ends the walk.
    virtual bool handleStyleElement(MevHTMLTagElement* style) = 0;
};

// Hands the rules of each style sheet to handleRule: with no selectors every rule and every rule
// nested in it (an at-rule's), in order; else for each selector (in the order added) the first
// rule of exactly that selector text and the first rule of the same selector nested in it. A
// second rule of a selector in the same sheet is not looked at.
class MevHTMLCSSElementStyleProcessor : public MevHTMLCSSElementProcessor {
public:
    // With one selector (null or empty: none).
    explicit MevHTMLCSSElementStyleProcessor(const char* selector);

    void addSelector(const char* selector);

    bool handleStyleElement(MevHTMLTagElement* style) override;
    virtual bool handleRule(MevHTMLElementAttribute* rule) = 0;

private:
    std::vector<std::string> m_selectors;
};

// Hands the declarations of each handled rule to handleParameter: with no property names every
// declaration in order, else for each name the last declaration of that property (a later one
// wins in CSS). Names compare exactly; parsed property names are lower case.
class MevHTMLCSSElementStyleParameterProcessor : public MevHTMLCSSElementStyleProcessor {
public:
    MevHTMLCSSElementStyleParameterProcessor(const char* selector, const char* parameterName);

    void addParameterName(const char* name);

    bool handleRule(MevHTMLElementAttribute* rule) override;
    virtual bool handleParameter(MevHTMLElementAttributeParameter* parameter) = 0;

private:
    std::vector<std::string> m_parameterNames;
};

// Remembers the last non-empty value of the declarations it is handed, over every run.
class LastValueMevHTMLCSSElementStyleParameterProcessor : public MevHTMLCSSElementStyleParameterProcessor {
public:
    using MevHTMLCSSElementStyleParameterProcessor::MevHTMLCSSElementStyleParameterProcessor;

    bool handleParameter(MevHTMLElementAttributeParameter* parameter) override;
    // Empty when nothing was found.
    const CharString& getLastValue() const { return m_lastValue; }

private:
    CharString m_lastValue;
};

} // namespace pelrano
