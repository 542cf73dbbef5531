#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/core_class.h"

namespace pelrano {

class MevHTMLElement;
class MevHTMLTagElement;

// Walks part of an element tree depth first, parents before children, children in list order,
// and does one kind of work at the elements it selects. Subclasses say what in the handlers.
//
// Selection: with no element names every element is handled (text runs too), else those whose
// name equals one of them byte for byte (parsed tag names are lower case). An element that is
// not selected is still descended into.
//
// A handler may remove the element it was given (and, for a tag, its attributes) through
// removeElement: nothing below a removed element is visited, and no sibling is skipped. Removals
// among the children being walked are carried out together when the walk leaves those children,
// so many removals cost one pass over the list. A handler returning false ends the whole walk;
// what was changed stays changed. Exceptions pass through the walk unchanged (pending removals
// are still carried out).
//
// A processor owns its lists and none of the elements it visits; it is used by one thread.
class MevHTMLElementProcessor : public CoreClass {
public:
    MevHTMLElementProcessor() = default;
    // With one element name (null or empty: none).
    explicit MevHTMLElementProcessor(const char* elementName);
    MevHTMLElementProcessor(const MevHTMLElementProcessor&) = delete;
    MevHTMLElementProcessor& operator=(const MevHTMLElementProcessor&) = delete;
    ~MevHTMLElementProcessor() override;

    // Appends a copy of the name (null or empty: ignored; duplicates stay).
    void addElementName(const char* name);
    const std::vector<std::string>& elementNames() const { return m_elementNames; }

    // The element when it is selected, else null.
    virtual MevHTMLElement* accept(MevHTMLElement* element);
    // The walk over the element and its descendants down to `depth` levels (-1: no limit; 0:
    // the element alone). False when a handler ended it.
    bool process(MevHTMLElement* element, std::int32_t depth);
    // Visits the children of the tag with `depth` (process on each).
    virtual bool processChildren(MevHTMLTagElement* tag, std::int32_t depth);
    // Called for every selected element, before its children; true goes on.
    virtual bool handleElement(MevHTMLElement* element);
    // Called after handleElement for a selected tag element; true goes on.
    virtual bool handleTagElement(MevHTMLTagElement* tag);

    // For a pass that a pass reading every tag follows: a handler that looks for attributes
    // may leave a tag unread that cannot hold them (MevHTMLTagElement::mayHaveAttribute), so
    // the tag is not kept as an object per attribute until then. Off at the start: each tag
    // the handler looks at is read, and written rebuilt from its attributes from then on.
    void setLeavesUnreadTags(bool leaves) { m_leavesUnreadTags = leaves; }
    bool leavesUnreadTags() const { return m_leavesUnreadTags; }

protected:
    // Removes the element from the tree (its owner deletes it with everything it owns). Inside
    // processChildren of the element's parent the deletion waits until those children are
    // done; the walk treats the element as gone at once either way.
    void removeElement(MevHTMLElement* element);

    // Holds back the removals of `owner`'s elements while it lives, then deletes them in one
    // pass. Batches nest; removals of elements of other owners happen at once.
    class RemovalBatch {
    public:
        RemovalBatch(MevHTMLElementProcessor& processor, MevHTMLTagElement* owner);
        ~RemovalBatch();
        RemovalBatch(const RemovalBatch&) = delete;
        RemovalBatch& operator=(const RemovalBatch&) = delete;

    private:
        MevHTMLElementProcessor& m_processor;
        MevHTMLTagElement* m_outerOwner;
        std::vector<MevHTMLElement*> m_outerPending;
    };

private:
    std::vector<std::string> m_elementNames;
    // The owner whose removals are held back, and those removals.
    MevHTMLTagElement* m_batchOwner = nullptr;
    std::vector<MevHTMLElement*> m_pending;
    // The last element removed, so the walk knows not to go below it.
    const MevHTMLElement* m_lastRemoved = nullptr;
    bool m_leavesUnreadTags = false;
};

} // namespace pelrano
