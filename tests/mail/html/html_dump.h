#pragma once

#include <string>

#include "mail/html/html_tag_element.h"

namespace pelrano {

// A tree in one line: a tag as its name with its children in brackets, a text element as its
// bytes in quotes, a tag's own text (a style sheet) in braces after its name.
inline std::string dumpHtmlTree(MevHTMLElement* element)
{
    MevHTMLTagElement* tag = element->asTagElement();
    if (tag == nullptr)
        return "\"" + std::string(element->getText().c_str()) + "\"";
    std::string out = tag->getName().c_str();
    if (tag->hasText())
        out += "{" + std::string(tag->getText().c_str()) + "}";
    if (!tag->children().empty()) {
        out += "[";
        bool first = true;
        for (MevHTMLElement* child : tag->children()) {
            if (!first)
                out += ",";
            first = false;
            out += dumpHtmlTree(child);
        }
        out += "]";
    }
    return out;
}

// Counts live elements, so a test sees every element deleted exactly once.
inline int g_liveCountedElements = 0;

class CountedElement : public MevHTMLElement {
public:
    explicit CountedElement(const char* name) : MevHTMLElement(name) { ++g_liveCountedElements; }
    ~CountedElement() override { --g_liveCountedElements; }
};

inline std::string writtenHtml(const MevHTMLElement& element)
{
    CharString out;
    element.writeHTML(out);
    return std::string(out.c_str(), static_cast<std::size_t>(out.length()));
}

} // namespace pelrano
