#include "mail/html/html_attribute_processor.h"

#include <algorithm>

#include "mail/html/html_attribute.h"
#include "mail/html/html_tag_element.h"

namespace pelrano {

namespace {

// The text of the condition for the name, or null.
const std::string* conditionFor(const std::vector<std::pair<std::string, std::string>>& conditions,
                                const CharString& name)
{
    for (const auto& condition : conditions) {
        if (name.equals(condition.first.c_str()))
            return &condition.second;
    }
    return nullptr;
}

// Stores (name, text) as the only condition of that name, at the end.
void putCondition(std::vector<std::pair<std::string, std::string>>& conditions, const char* name,
                  const char* text)
{
    const std::string key = name != nullptr ? name : "";
    conditions.erase(std::remove_if(conditions.begin(), conditions.end(),
                                    [&](const auto& condition) { return condition.first == key; }),
                     conditions.end());
    conditions.emplace_back(key, text != nullptr ? text : "");
}

} // namespace

bool valueContainsText(const CharString& value, const char* text)
{
    return text != nullptr && *text != 0 && value.find(text, 0) >= 0;
}

MevHTMLElementAttributeProcessor::MevHTMLElementAttributeProcessor(const char* elementName,
                                                                   const char* attributeName)
    : MevHTMLElementProcessor(elementName)
{
    addAttributeName(attributeName);
}

void MevHTMLElementAttributeProcessor::addAttributeName(const char* name)
{
    if (name != nullptr && *name != 0)
        m_attributeNames.emplace_back(name);
}

bool MevHTMLElementAttributeProcessor::handleTagElement(MevHTMLTagElement* tag)
{
    if (m_attributeNames.empty()) {
        // Removals wait until every attribute was seen, then go in one pass.
        RemovalBatch batch(*this, tag);
        const std::vector<MevHTMLElementAttribute*>& attributes = tag->getAttributes();
        for (std::size_t index = 0; index < attributes.size();) {
            MevHTMLElementAttribute* attribute = attributes[index];
            if (!handleAttribute(attribute))
                return false;
            if (index < attributes.size() && attributes[index] == attribute)
                ++index;
        }
        return true;
    }
    if (leavesUnreadTags() &&
        std::none_of(m_attributeNames.begin(), m_attributeNames.end(),
                     [tag](const std::string& name) { return tag->mayHaveAttribute(name.c_str()); }))
        return true;
    for (const std::string& name : m_attributeNames) {
        MevHTMLElementAttribute* attribute = tag->getAttribute(name.c_str(), false);
        if (attribute != nullptr && !handleAttribute(attribute))
            return false;
    }
    return true;
}

DeleteMevHTMLElementAttributeProcessor::DeleteMevHTMLElementAttributeProcessor(const char* elementName,
                                                                               const char* attributeName)
    : MevHTMLElementAttributeProcessor(elementName, attributeName)
{
}

void DeleteMevHTMLElementAttributeProcessor::addKeepCondition(const char* attributeName, const char* text)
{
    putCondition(m_keepConditions, attributeName, text);
}

void DeleteMevHTMLElementAttributeProcessor::addDeleteCondition(const char* attributeName, const char* text)
{
    putCondition(m_deleteConditions, attributeName, text);
}

bool DeleteMevHTMLElementAttributeProcessor::handleAttribute(MevHTMLElementAttribute* attribute)
{
    const CharString& name = attribute->getName();
    const CharString& value = attribute->getValue();
    if (const std::string* keep = conditionFor(m_keepConditions, name);
        keep != nullptr && valueContainsText(value, keep->c_str()))
        return true;
    if (const std::string* only = conditionFor(m_deleteConditions, name);
        only != nullptr && !valueContainsText(value, only->c_str()))
        return true;
    if (m_minimumNumber > 0) {
        const std::int32_t number = value.toInt();
        if (number != 0 && number < m_minimumNumber)
            return true;
    }
    removeElement(attribute);
    return true;
}

DeleteElementWhenAttributeContainsValue::DeleteElementWhenAttributeContainsValue(const char* elementName,
                                                                                 const char* attributeName,
                                                                                 const char* value)
    : MevHTMLElementProcessor(elementName), m_attributeName(attributeName != nullptr ? attributeName : "")
{
    addValue(value);
}

void DeleteElementWhenAttributeContainsValue::addValue(const char* value)
{
    if (value != nullptr && *value != 0)
        m_values.emplace_back(value);
}

bool DeleteElementWhenAttributeContainsValue::handleTagElement(MevHTMLTagElement* tag)
{
    // Without a text to find, or without the attribute, nothing is deleted.
    if (leavesUnreadTags() && (m_values.empty() || !tag->mayHaveAttribute(m_attributeName.c_str())))
        return true;
    const MevHTMLElementAttribute* attribute = tag->getAttribute(m_attributeName.c_str(), false);
    if (attribute == nullptr)
        return true;
    for (const std::string& value : m_values) {
        if (valueContainsText(attribute->getValue(), value.c_str())) {
            removeElement(tag);
            break;
        }
    }
    return true;
}

} // namespace pelrano
