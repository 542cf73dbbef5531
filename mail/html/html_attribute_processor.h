#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/text/char_string.h"
#include "mail/html/html_element_processor.h"

namespace pelrano {

class MevHTMLElementAttribute;

// Hands the attributes of each selected tag to handleAttribute: every attribute in order when
// no attribute names are given, else for each name (in the order added) the tag's first
// attribute of that name. A tag that carries a name twice has its first one handled once per
// listing of the name.
class MevHTMLElementAttributeProcessor : public MevHTMLElementProcessor {
public:
    MevHTMLElementAttributeProcessor() = default;
    MevHTMLElementAttributeProcessor(const char* elementName, const char* attributeName);

    // Appends a copy of the name (null or empty: ignored).
    void addAttributeName(const char* name);

    bool handleTagElement(MevHTMLTagElement* tag) override;
    // True goes on; false ends the whole walk.
    virtual bool handleAttribute(MevHTMLElementAttribute* attribute) = 0;

private:
    std::vector<std::string> m_attributeNames;
};

// Deletes the attributes it handles, except:
// - a keep condition (name, text): an attribute of that name whose value contains the text
//   stays (tested first);
// - a delete condition (name, text): an attribute of that name stays unless its value contains
//   the text;
// - a minimum number above 0: a value that reads as a number (as atoi reads it) other than 0
//   and below the minimum stays.
// "Contains" is a case-sensitive substring test; an empty value contains nothing. A second
// condition for the same name replaces the first.
class DeleteMevHTMLElementAttributeProcessor : public MevHTMLElementAttributeProcessor {
public:
    DeleteMevHTMLElementAttributeProcessor() = default;
    DeleteMevHTMLElementAttributeProcessor(const char* elementName, const char* attributeName);

    void setMinimumNumber(std::int32_t minimum) { m_minimumNumber = minimum; }
    void addKeepCondition(const char* attributeName, const char* text);
    void addDeleteCondition(const char* attributeName, const char* text);

    bool handleAttribute(MevHTMLElementAttribute* attribute) override;

private:
    std::int32_t m_minimumNumber = 0;
    std::vector<std::pair<std::string, std::string>> m_keepConditions;
    std::vector<std::pair<std::string, std::string>> m_deleteConditions;
};

// Deletes a selected tag element (with everything in it) when its first attribute of the given
// name contains one of the texts (case-sensitive substring; tried in the order added).
class DeleteElementWhenAttributeContainsValue : public MevHTMLElementProcessor {
public:
    DeleteElementWhenAttributeContainsValue(const char* elementName, const char* attributeName,
                                            const char* value);

    // Appends a copy of the text (null or empty: ignored).
    void addValue(const char* value);

    bool handleTagElement(MevHTMLTagElement* tag) override;

private:
    CharString m_attributeName;
    std::vector<std::string> m_values;
};

// Whether the value holds the text: a case-sensitive substring search from the value's first
// byte; an empty value or text never matches.
bool valueContainsText(const CharString& value, const char* text);

} // namespace pelrano
