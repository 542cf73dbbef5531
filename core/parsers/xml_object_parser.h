#pragma once

#include <memory>
#include <vector>

#include "core/parsers/xml_object.h"
#include "core/parsers/xml_parser.h"

namespace pelrano {

// Builds a tree of XMLObjects from the parser's events, for one document.
//
// The stack of open objects starts with the root (owned by the caller; it receives the
// document's top element through createChild). Each start tag asks the innermost open object
// for createChild(name); when that answers null an XMLEmptyObject forwarding to the innermost
// object stands in. The new object is pushed and given setTagText(tag). elementText goes to
// the innermost object's setElementText(name, text); an end tag calls its elementEnded() and
// pops it.
//
// A tag that can have no end tag ("<?...?>", "<!...>", "<x/>") is ended at once: pushed, given
// its tag text, then elementEnded() and popped, so it never swallows the elements after it.
// An end tag with only the root open is ignored (the root is never popped). The stand-in
// objects belong to the parser: each is deleted when its element ends, and any still open
// when the parser is destroyed (a document cut short) with it. Objects made by createChild
// belong to the objects that made them; the parser deletes none of them. Depth is bounded
// as XMLParser says.
class XMLObjectParser : public XMLParser {
public:
    explicit XMLObjectParser(XMLObject& root);
    ~XMLObjectParser() override;

    void startElement(const UString& name, const UString& tag) override;
    void elementText(const UString& name, const UString& text) override;
    void endElement(const UString& name) override;

    // Open objects, the root included (1 after a well-formed document).
    std::size_t openCount() const { return m_stack.size(); }

private:
    struct Open {
        XMLObject* object;
        std::unique_ptr<XMLEmptyObject> standIn;
    };

    void popTop();

    std::vector<Open> m_stack;
};

} // namespace pelrano
