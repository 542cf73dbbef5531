#include "mail/html/html_css_processor.h"

#include "mail/html/html_attribute.h"
#include "mail/html/html_tag_element.h"

namespace pelrano {

MevHTMLCSSElementProcessor::MevHTMLCSSElementProcessor() : MevHTMLElementProcessor("style")
{
}

bool MevHTMLCSSElementProcessor::handleTagElement(MevHTMLTagElement* tag)
{
    return handleStyleElement(tag);
}

MevHTMLCSSElementStyleProcessor::MevHTMLCSSElementStyleProcessor(const char* selector)
{
    addSelector(selector);
}

void MevHTMLCSSElementStyleProcessor::addSelector(const char* selector)
{
    if (selector != nullptr && *selector != 0)
        m_selectors.emplace_back(selector);
}

bool MevHTMLCSSElementStyleProcessor::handleStyleElement(MevHTMLTagElement* style)
{
    const std::vector<MevHTMLElementAttribute*>& rules = style->getTextAttributes();
    if (m_selectors.empty()) {
        for (std::size_t index = 0; index < rules.size();) {
            MevHTMLElementAttribute* rule = rules[index];
            if (!handleRule(rule))
                return false;
            if (index >= rules.size() || rules[index] != rule)
                continue;
            const std::vector<MevHTMLElementAttribute*>& nested = rule->getAttributes();
            for (std::size_t inner = 0; inner < nested.size();) {
                MevHTMLElementAttribute* nestedRule = nested[inner];
                if (!handleRule(nestedRule))
                    return false;
                if (inner < nested.size() && nested[inner] == nestedRule)
                    ++inner;
            }
            ++index;
        }
        return true;
    }
    for (const std::string& selector : m_selectors) {
        MevHTMLElementAttribute* rule = findElementByName(rules, selector.c_str(), false);
        if (rule == nullptr)
            continue;
        if (!handleRule(rule))
            return false;
        if (!style->ownsElement(rule))
            continue;
        if (MevHTMLElementAttribute* nested =
                findElementByName(rule->getAttributes(), selector.c_str(), false)) {
            if (!handleRule(nested))
                return false;
        }
    }
    return true;
}

MevHTMLCSSElementStyleParameterProcessor::MevHTMLCSSElementStyleParameterProcessor(const char* selector,
                                                                                   const char* parameterName)
    : MevHTMLCSSElementStyleProcessor(selector)
{
    addParameterName(parameterName);
}

void MevHTMLCSSElementStyleParameterProcessor::addParameterName(const char* name)
{
    if (name != nullptr && *name != 0)
        m_parameterNames.emplace_back(name);
}

bool MevHTMLCSSElementStyleParameterProcessor::handleRule(MevHTMLElementAttribute* rule)
{
    const std::vector<MevHTMLElementAttributeParameter*>& parameters = rule->getParameters();
    if (m_parameterNames.empty()) {
        for (std::size_t index = 0; index < parameters.size();) {
            MevHTMLElementAttributeParameter* parameter = parameters[index];
            if (!handleParameter(parameter))
                return false;
            if (index < parameters.size() && parameters[index] == parameter)
                ++index;
        }
        return true;
    }
    for (const std::string& name : m_parameterNames) {
        MevHTMLElementAttributeParameter* parameter = findElementByName(parameters, name.c_str(), true);
        if (parameter != nullptr && !handleParameter(parameter))
            return false;
    }
    return true;
}

bool LastValueMevHTMLCSSElementStyleParameterProcessor::handleParameter(
    MevHTMLElementAttributeParameter* parameter)
{
    if (!parameter->getValue().isEmpty())
        m_lastValue = parameter->getValue();
    return true;
}

bool MevHTMLTagElement::processStyleElements(MevHTMLCSSElementProcessor& processor, bool recursive)
{
    std::vector<MevHTMLTagElement*> styles;
    getChildrenNamed(styles, "style", recursive);
    for (MevHTMLTagElement* style : styles) {
        if (!processor.handleStyleElement(style))
            return false;
    }
    return true;
}

void MevHTMLDocumentElement::getBodyBackgroundColour(CharString& colour)
{
    MevHTMLTagElement* body = getBody(true);
    if (const CharString& bgcolor = body->getAttributeValue("bgcolor"); !bgcolor.isEmpty()) {
        colour = bgcolor;
        return;
    }
    if (const CharString& background = body->getAttributeParameterValue("background", "style");
        !background.isEmpty()) {
        colour = background;
        return;
    }
    LastValueMevHTMLCSSElementStyleParameterProcessor sheets("body", "background-color");
    getHead(true)->processStyleElements(sheets, true);
    colour = sheets.getLastValue();
}

void MevHTMLDocumentElement::getBodyTextColour(CharString& colour)
{
    MevHTMLTagElement* body = getBody(true);
    if (const CharString& color = body->getAttributeParameterValue("color", "style"); !color.isEmpty()) {
        colour = color;
        return;
    }
    LastValueMevHTMLCSSElementStyleParameterProcessor sheets("body", "color");
    getHead(true)->processStyleElements(sheets, true);
    colour = sheets.getLastValue();
}

} // namespace pelrano
