/*
 * Walks an element tree depth first, calling the handlers on elements whose name passes the
 * filter, a parent before its children. A handler that returns false ends the whole walk. Removals
 * requested for the children being looped over are queued and carried out together when that loop
 * ends; others take effect at once.
 */
#include "mail/html/html_element_processor.h"

#include "mail/html/html_tag_element.h"

namespace pelrano {

bool MevHTMLElement::applyProcessor(MevHTMLElementProcessor& processor, bool recursive)
{
    // With 1, the children are processed at depth 0, which stops the descent below them.
    return processor.process(this, recursive ? -1 : 1);
}

MevHTMLElementProcessor::MevHTMLElementProcessor(const char* elementName)
{
    addElementName(elementName);
}

MevHTMLElementProcessor::~MevHTMLElementProcessor() = default;

void MevHTMLElementProcessor::addElementName(const char* name)
{
    // A processor constructed with null therefore has no names, and accept passes every element.
    if (name != nullptr && *name != 0)
        m_elementNames.emplace_back(name);
}

MevHTMLElement* MevHTMLElementProcessor::accept(MevHTMLElement* element)
{
    if (m_elementNames.empty())
        return element;
    const CharString& name = element->getName();
    for (const std::string& wanted : m_elementNames) {
        if (name.equals(wanted.c_str()))
            return element;
    }
    return nullptr;
}

bool MevHTMLElementProcessor::process(MevHTMLElement* element, std::int32_t depth)
{
    MevHTMLElement* accepted = accept(element);
    if (accepted != nullptr && !handleElement(accepted))
        return false;
    MevHTMLTagElement* tag = element->asTagElement();
    if (tag == nullptr)
        return true;
    if (accepted != nullptr) {
        // Cleared so that an address left from an earlier removal cannot match this tag.
        m_lastRemoved = nullptr;
        if (!handleTagElement(tag))
            return false;
        // Removed by its handler: it may be deleted already, so it is not touched again.
        if (m_lastRemoved == tag)
            return true;
    }
    if (depth >= 0) {
        if (depth == 0)
            return true;
        --depth;
    }
    // Also reached for a tag the filter rejected, so matching elements below it are still found.
    return processChildren(tag, depth);
}

bool MevHTMLElementProcessor::processChildren(MevHTMLTagElement* tag, std::int32_t depth)
{
    // Its destructor runs on both ways out, so children queued before a handler stopped the walk
    // are still deleted. Until then they stay in the list and the index moves past them.
    RemovalBatch batch(*this, tag);
    const std::vector<MevHTMLElement*>& children = tag->children();
    for (std::size_t index = 0; index < children.size();) {
        MevHTMLElement* child = children[index];
        if (!process(child, depth))
            return false;
        // A handler that took the child out of the list at once moved the next one up here.
        if (index < children.size() && children[index] == child)
            ++index;
    }
    return true;
}

bool MevHTMLElementProcessor::handleElement(MevHTMLElement* /*element*/)
{
    return true;
}

bool MevHTMLElementProcessor::handleTagElement(MevHTMLTagElement* /*tag*/)
{
    return true;
}

void MevHTMLElementProcessor::removeElement(MevHTMLElement* element)
{
    m_lastRemoved = element;
    // Without the null test, a root element removed outside a loop would match the null owner and
    // be queued with no batch to delete it.
    if (m_batchOwner != nullptr && element->getParent() == m_batchOwner) {
        m_pending.push_back(element);
        return;
    }
    element->remove();
}

MevHTMLElementProcessor::RemovalBatch::RemovalBatch(MevHTMLElementProcessor& processor,
                                                    MevHTMLTagElement* owner)
    : m_processor(processor), m_outerOwner(processor.m_batchOwner)
{
    m_outerPending.swap(processor.m_pending);
    processor.m_batchOwner = owner;
}

MevHTMLElementProcessor::RemovalBatch::~RemovalBatch()
{
    MevHTMLTagElement* owner = m_processor.m_batchOwner;
    std::vector<MevHTMLElement*> pending;
    pending.swap(m_processor.m_pending);
    // The outer loop's owner and queue are back in place before the deletion starts.
    m_processor.m_batchOwner = m_outerOwner;
    m_processor.m_pending.swap(m_outerPending);
    if (!pending.empty())
        owner->deleteOwnedElements(pending);
}

} // namespace pelrano
