#include "mail/html/html_tag_element.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "mail/html/html_attribute.h"
#include "mail/html/html_tokenizer.h"

namespace pelrano {

namespace {

bool isTagNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

// After a child whose name asks for it, a line break (CR LF), unless a text follows (`next`, the
// following child or null): the text between tags is kept as read, so a tree written, parsed and
// written again gives the same bytes.
void appendLineBreakAfter(CharString& out, const MevHTMLElement* written, const MevHTMLElement* next)
{
    if ((written->nameTraits() & kHtmlBreaksLine) == 0)
        return;
    if (next != nullptr && next->asTagElement() == nullptr)
        return;
    out.appendBytes("\r\n", 2);
}

} // namespace

void MevHTMLTagElement::clear()
{
    m_children.clear();
    m_attributes.reset();
    m_textAttributes.reset();
    MevHTMLParentElement::clear();
    m_openTag.clear();
    m_readOpenTag = nullptr;
    m_readOpenLength = 0;
    m_closeTag.clear();
    m_plainOpenTag = false;
    m_plainCloseOpening = nullptr;
    m_attributesParsed = false;
    m_textAttributesParsed = false;
}

void MevHTMLTagElement::setText(const char* source, std::int32_t from, std::int32_t to)
{
    MevHTMLElement::setText(source, from, to);
    m_children.clear();
    clearTextAttributes();
}

MevHTMLElement* MevHTMLTagElement::addChild(MevHTMLElement* element)
{
    if (element->getParent() == this && ownsElement(element))
        dropFromLists(element);
    // Most tags hold one to three children: room for three at once takes no more heap than
    // room for one, and spares the list its first regrowths.
    if (m_children.capacity() == 0)
        m_children.reserve(3);
    m_children.push_back(element);
    addOwnedElement(element);
    return element;
}

MevHTMLElement* MevHTMLTagElement::addText(const char* bytes, std::int32_t length, int mode,
                                           HtmlElementArena* arena)
{
    if (length <= 0)
        return nullptr;
    bool allSpace = true;
    for (std::int32_t i = 0; i < length; ++i) {
        char c = bytes[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\xC2') {
            allSpace = false;
            break;
        }
    }
    if ((mode == 0 && allSpace) || (mode == 1 && !allSpace) ||
        (mode != 0 && mode != 1 && mode != kKeepAnyRun))
        return nullptr;
    if ((nameTraits() & kHtmlNameStyle) != 0) {
        m_text.edit().appendBytes(bytes, length);
        return nullptr;
    }
    MevHTMLElement* text = nullptr;
    if (arena != nullptr) {
        text = MevHTMLElement::newTextRun(*arena, bytes, length);
    } else {
        text = MevHTMLElement::newTextRun();
        text->setText(bytes, 0, length);
    }
    addChild(text);
    text->finishElement();
    return text;
}

void MevHTMLTagElement::dropFromLists(MevHTMLElement* element)
{
    eraseListedElement(m_children, element);
    if (m_attributes != nullptr)
        eraseListedElement(*m_attributes, element);
    if (m_textAttributes != nullptr)
        eraseListedElement(*m_textAttributes, element);
}

bool MevHTMLTagElement::deleteOwnedElement(MevHTMLElement* element)
{
    if (!ownsElement(element))
        return false;
    dropFromLists(element);
    return MevHTMLParentElement::deleteOwnedElement(element);
}

bool MevHTMLTagElement::detachOwnedElement(MevHTMLElement* element)
{
    if (!ownsElement(element))
        return false;
    dropFromLists(element);
    return MevHTMLParentElement::detachOwnedElement(element);
}

void MevHTMLTagElement::deleteOwnedElements(const std::vector<MevHTMLElement*>& elements)
{
    std::vector<MevHTMLElement*> released = releaseOwned(elements);
    if (released.empty())
        return;
    const auto unowned = [this](const MevHTMLElement* element) { return !ownsElement(element); };
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(), unowned), m_children.end());
    if (m_attributes != nullptr)
        m_attributes->erase(std::remove_if(m_attributes->begin(), m_attributes->end(), unowned),
                            m_attributes->end());
    if (m_textAttributes != nullptr) {
        m_textAttributes->erase(std::remove_if(m_textAttributes->begin(), m_textAttributes->end(), unowned),
                                m_textAttributes->end());
    }
    for (MevHTMLElement* element : released)
        delete element;
}

void MevHTMLTagElement::childFinished(MevHTMLElement* child)
{
    MevHTMLParentElement::childFinished(child);
    if (m_childProcessor != nullptr)
        child->applyProcessor(*m_childProcessor, true);
}

void MevHTMLTagElement::adoptChildren(MevHTMLTagElement* other)
{
    if (other == this)
        return;
    // A body merged into another keeps the processor of either.
    if (other->m_childProcessor != nullptr)
        m_childProcessor = other->m_childProcessor;
    // One pass over each list, however many children move.
    std::vector<MevHTMLElement*> moved;
    moved.swap(other->m_children);
    other->releaseOwned(moved);
    for (MevHTMLElement* child : moved) {
        child->setParent(nullptr);
        addOwnedElement(child);
    }
    m_children.insert(m_children.begin(), moved.begin(), moved.end());
}

void MevHTMLTagElement::collectChildrenNamed(std::vector<MevHTMLTagElement*>& out, const char* name,
                                             bool recursive)
{
    // An explicit stack keeps the walk flat; children are pushed in reverse so they pop in order.
    std::vector<MevHTMLTagElement*> work{this};
    while (!work.empty()) {
        MevHTMLTagElement* element = work.back();
        work.pop_back();
        if (element != this && element->getName().equals(name))
            out.push_back(element);
        if (element != this && !recursive)
            continue;
        for (auto it = element->m_children.rbegin(); it != element->m_children.rend(); ++it) {
            if (MevHTMLTagElement* tag = (*it)->asTagElement())
                work.push_back(tag);
        }
    }
}

void MevHTMLTagElement::getChildrenNamed(std::vector<MevHTMLTagElement*>& out, const char* name,
                                         bool recursive)
{
    out.clear();
    collectChildrenNamed(out, name != nullptr ? name : "", recursive);
}

void MevHTMLTagElement::removeChildrenNamed(const char* name, bool recursive)
{
    const char* wanted = name != nullptr ? name : "";
    std::vector<MevHTMLTagElement*> owners{this};
    if (recursive) {
        // Every owner of the subtree, each visited before its owned elements are tested.
        for (std::size_t i = 0; i < owners.size(); ++i) {
            for (MevHTMLElement* child : owners[i]->m_children) {
                if (MevHTMLTagElement* tag = child->asTagElement()) {
                    if (!tag->getName().equals(wanted))
                        owners.push_back(tag);
                }
            }
        }
    }
    for (MevHTMLTagElement* owner : owners) {
        std::vector<MevHTMLElement*> doomed;
        for (MevHTMLElement* child : owner->m_children) {
            if (child->getName().equals(wanted))
                doomed.push_back(child);
        }
        for (MevHTMLElementAttribute* attribute : owner->attributeList()) {
            if (attribute->getName().equals(wanted))
                doomed.push_back(attribute);
        }
        for (MevHTMLElementAttribute* rule : owner->textAttributeList()) {
            if (rule->getName().equals(wanted))
                doomed.push_back(rule);
        }
        owner->deleteOwnedElements(doomed);
    }
}

MevHTMLElement* MevHTMLTagElement::findChild(const char* name, bool recursive)
{
    const char* wanted = name != nullptr ? name : "";
    if (!recursive) {
        // The document asks this for its body for every element it files: no work list.
        for (MevHTMLElement* child : m_children) {
            if (child->getName().equals(wanted))
                return child;
        }
        return nullptr;
    }
    std::vector<std::pair<MevHTMLTagElement*, std::size_t>> work{{this, 0}};
    while (!work.empty()) {
        auto& [element, index] = work.back();
        if (index >= element->m_children.size()) {
            work.pop_back();
            continue;
        }
        MevHTMLElement* child = element->m_children[index++];
        if (child->getName().equals(wanted))
            return child;
        if (recursive) {
            if (MevHTMLTagElement* tag = child->asTagElement())
                work.emplace_back(tag, 0);
        }
    }
    return nullptr;
}

const std::vector<MevHTMLElementAttribute*>& MevHTMLTagElement::getAttributes()
{
    if (m_attributesParsed || getName().isEmpty() || getName().startsWith("!") || getName().startsWith("/"))
        return attributeList();
    spellOutTags();
    m_attributesParsed = true;
    const char* text = m_readOpenTag != nullptr ? m_readOpenTag : m_openTag.c_str();
    const std::int32_t length = m_readOpenTag != nullptr ? m_readOpenLength : m_openTag.length();
    std::int32_t position = 0;
    while (text[position] == '<' || text[position] == '/' || isTagNameByte(text[position]))
        ++position;
    std::vector<MevHTMLElementAttribute*> read;
    readAttributes(read, text, length, position, false);
    if (!read.empty() && m_attributes != nullptr)
        *m_attributes = std::move(read);
    else if (!read.empty())
        m_attributes = std::make_unique<std::vector<MevHTMLElementAttribute*>>(std::move(read));
    // The text read stays in the arena, for keepOpenTagAsText to compare with; the tag is
    // written from its attributes now.
    m_openTag.clear();
    return attributeList();
}

const std::vector<MevHTMLElementAttribute*>& MevHTMLTagElement::attributeList() const
{
    static const std::vector<MevHTMLElementAttribute*> none;
    return m_attributes != nullptr ? *m_attributes : none;
}

void MevHTMLTagElement::readAttributes(std::vector<MevHTMLElementAttribute*>& list, const char* text,
                                       std::int32_t length, std::int32_t position, bool styleRules)
{
    const std::string_view bytes(text, static_cast<std::size_t>(length));
    while (text[position] != 0 && (styleRules || text[position] != '>')) {
        auto* item = new MevHTMLElementAttribute();
        bool read = styleRules ? item->parseStyleRule(text, position) : item->parseAttribute(bytes, position);
        if (!read) {
            delete item;
            break;
        }
        list.push_back(item);
        addOwnedElement(item);
        if (styleRules && item->getValue().find("}", 0) >= 0) {
            // An at-rule's body holds rules of its own.
            const CharString body = item->getValue();
            std::int32_t inner = 0;
            while (body.c_str()[inner] != 0) {
                auto* rule = new MevHTMLElementAttribute();
                if (!rule->parseStyleRule(body.c_str(), inner)) {
                    delete rule;
                    break;
                }
                item->addAttribute(rule);
            }
            if (!item->getAttributes().empty())
                item->clearText();
        }
    }
}

MevHTMLElementAttribute* MevHTMLTagElement::getAttribute(const char* name, bool create)
{
    MevHTMLElementAttribute* found = findElementByName(getAttributes(), name, false);
    if (found != nullptr || !create)
        return found;
    auto* attribute = new MevHTMLElementAttribute();
    attribute->setName(name != nullptr ? name : "");
    if (m_attributes == nullptr)
        m_attributes = std::make_unique<std::vector<MevHTMLElementAttribute*>>();
    m_attributes->push_back(attribute);
    addOwnedElement(attribute);
    return attribute;
}

bool MevHTMLTagElement::mayHaveAttribute(const char* name) const
{
    if (m_attributesParsed || name == nullptr || *name == 0)
        return true;
    const CharString& tagName = getName();
    for (std::int32_t i = 0; i < tagName.length(); ++i) {
        const char c = tagName.c_str()[i];
        if (c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')
            return true;
    }
    // A tag that is only its name has no attributes.
    if (m_plainOpenTag)
        return false;
    const std::string_view text =
        m_readOpenTag != nullptr
            ? std::string_view(m_readOpenTag, static_cast<std::size_t>(m_readOpenLength))
            : std::string_view(m_openTag.c_str(), static_cast<std::size_t>(m_openTag.length()));
    const std::string_view wanted(name);
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), wanted.begin(), wanted.end(),
                       [&lower](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

const CharString& MevHTMLTagElement::getAttributeValue(const char* name)
{
    MevHTMLElementAttribute* attribute = getAttribute(name, false);
    return attribute != nullptr ? attribute->getValue() : emptyCharString();
}

MevHTMLElementAttributeParameter* MevHTMLTagElement::getAttributeParameter(const char* parameterName,
                                                                           const char* attributeName)
{
    MevHTMLElementAttribute* attribute = getAttribute(attributeName, false);
    return attribute != nullptr ? attribute->getParameter(parameterName, false) : nullptr;
}

const CharString& MevHTMLTagElement::getAttributeParameterValue(const char* parameterName,
                                                                const char* attributeName)
{
    MevHTMLElementAttributeParameter* parameter = getAttributeParameter(parameterName, attributeName);
    return parameter != nullptr ? parameter->getValue() : emptyCharString();
}

const std::vector<MevHTMLElementAttribute*>& MevHTMLTagElement::getTextAttributes()
{
    if (m_textAttributesParsed)
        return textAttributeList();
    m_textAttributesParsed = true;
    auto rules = std::make_unique<std::vector<MevHTMLElementAttribute*>>();
    readAttributes(*rules, m_text.c_str(), m_text.length(), 0, true);
    if (!rules->empty() && m_textAttributes != nullptr)
        *m_textAttributes = std::move(*rules);
    else if (!rules->empty())
        m_textAttributes = std::move(rules);
    m_text.clear();
    return textAttributeList();
}

const std::vector<MevHTMLElementAttribute*>& MevHTMLTagElement::textAttributeList() const
{
    static const std::vector<MevHTMLElementAttribute*> none;
    return m_textAttributes != nullptr ? *m_textAttributes : none;
}

void MevHTMLTagElement::clearAttributes()
{
    // The text the attributes were read from is no longer the open tag either.
    if (m_attributesParsed) {
        m_readOpenTag = nullptr;
        m_readOpenLength = 0;
    }
    // Emptied, not freed: a caller walking the list it was handed may clear it on the way.
    if (m_attributes)
        m_attributes->clear();
    m_attributesParsed = false;
}

void MevHTMLTagElement::clearTextAttributes()
{
    if (m_textAttributes)
        m_textAttributes->clear();
    m_textAttributesParsed = false;
}

void MevHTMLTagElement::parse(const char* html)
{
    parse(html, html != nullptr ? std::strlen(html) : 0);
}

void MevHTMLTagElement::parse(const char* html, std::int64_t length)
{
    if (getName().isEmpty() && isRoot())
        takeName("html");
    tokenizeHTML(html, length, this);
}

void MevHTMLTagElement::addHTML(const char* html, bool atStart)
{
    std::vector<MevHTMLElement*> before;
    if (atStart)
        before = m_children;
    parse(html);
    if (atStart && m_children.size() > before.size()) {
        // The old children keep their order behind the new ones.
        std::vector<MevHTMLElement*> reordered;
        reordered.reserve(m_children.size());
        std::vector<const MevHTMLElement*> old(before.begin(), before.end());
        std::sort(old.begin(), old.end());
        std::vector<const MevHTMLElement*> now(m_children.begin(), m_children.end());
        std::sort(now.begin(), now.end());
        for (MevHTMLElement* child : m_children) {
            if (!std::binary_search(old.begin(), old.end(), child))
                reordered.push_back(child);
        }
        for (MevHTMLElement* child : before) {
            if (std::binary_search(now.begin(), now.end(), child))
                reordered.push_back(child);
        }
        m_children.swap(reordered);
    }
}

void MevHTMLTagElement::insertHTML(const char* html, MevHTMLElement* reference, bool before)
{
    auto found = std::find(m_children.begin(), m_children.end(), reference);
    std::size_t index = 0;
    if (reference == nullptr || found == m_children.end()) {
        index = before ? 0 : m_children.size();
    } else {
        index = static_cast<std::size_t>(found - m_children.begin()) + (before ? 0 : 1);
    }
    MevHTMLTagElement parsed;
    parsed.parse(html);
    std::vector<MevHTMLElement*> moved;
    moved.swap(parsed.m_children);
    parsed.releaseOwned(moved);
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), moved.begin(), moved.end());
    for (MevHTMLElement* child : moved)
        addOwnedElement(child);
}

void MevHTMLTagElement::moveChildToStart(MevHTMLElement* element)
{
    auto it = std::find(m_children.begin(), m_children.end(), element);
    if (it != m_children.end())
        std::rotate(m_children.begin(), it, it + 1);
}

void MevHTMLTagElement::appendHTML(CharString& out) const
{
    appendOpenTag(out);
    appendText(out);
    appendCloseTag(out);
}

void MevHTMLTagElement::appendText(CharString& out) const
{
    // The subtree is written with an explicit stack, so depth costs no native stack.
    // Each frame walks the children of one tag as plain pointers, [next, end).
    struct Frame {
        const MevHTMLTagElement* element;
        MevHTMLElement* const* next;
        MevHTMLElement* const* end;
    };
    const auto frameOf = [](const MevHTMLTagElement* tag) {
        MevHTMLElement* const* first = tag->m_children.data();
        return Frame{tag, first, first + tag->m_children.size()};
    };
    MevHTMLElement::appendText(out);
    std::vector<Frame> work{frameOf(this)};
    Frame* frame = &work.back();
    while (frame != nullptr) {
        if (frame->next != frame->end) {
            // The output's growth step follows its length, so a large page is copied a few
            // times while it grows, not once per step.
            if (out.length() > out.growthReserve())
                out.setMinimumGrowth(out.length());
            MevHTMLElement* child = *frame->next++;
            const MevHTMLTagElement* tag = child->asTagElement();
            if (tag != nullptr) {
                tag->appendOpenTag(out);
                if (tag->hasText())
                    tag->MevHTMLElement::appendText(out);
                work.push_back(frameOf(tag));
                frame = &work.back();
                continue;
            }
            child->appendHTML(out);
            appendLineBreakAfter(out, child, frame->next != frame->end ? *frame->next : nullptr);
            continue;
        }
        const MevHTMLTagElement* element = frame->element;
        if (element->m_textAttributes != nullptr) {
            for (MevHTMLElementAttribute* rule : *element->m_textAttributes)
                rule->appendHTML(out);
        }
        work.pop_back();
        frame = work.empty() ? nullptr : &work.back();
        if (frame != nullptr) {
            element->appendCloseTag(out);
            appendLineBreakAfter(out, element, frame->next != frame->end ? *frame->next : nullptr);
        }
    }
}

void MevHTMLTagElement::finishElement()
{
    const std::uint32_t traits = nameTraits();
    if ((traits & kHtmlNameSource) != 0) {
        MevHTMLElementAttribute* srcset = getAttribute("srcset", false);
        if (srcset != nullptr && (srcset->getValue().isEmpty() || srcset->getValue().equals("data:"))) {
            MevHTMLParentElement* parent = getParent();
            if (parent != nullptr) {
                parent->deleteOwnedElement(this);
            } else {
                delete this;
            }
            return;
        }
    }
    if (!getName().isEmpty() && (traits & (kHtmlNameText | kHtmlVoidName)) == 0) {
        // Missing tag texts become the name's own, written from the name when asked for.
        if (!hasCloseTag())
            m_plainCloseOpening = "</";
        if (!hasOpenTag())
            m_plainOpenTag = true;
        if ((traits & kHtmlNameStyle) != 0 && !m_text.isEmpty()) {
            CharString& text = m_text.edit();
            text.insert("<!--", "", false);
            text.insert("-->", "", false);
            text.removeBetween("/*", "*/");
        }
    }
    MevHTMLElement::finishElement();
}

MevHTMLElement* MevHTMLDocumentElement::addChild(MevHTMLElement* element)
{
    const CharString& name = element->getName();
    const std::uint32_t traits = element->nameTraits();
    if ((traits & (kHtmlNameBody | kHtmlNameHead)) != 0) {
        MevHTMLElement* old = findChild(name.c_str(), false);
        if (old != nullptr && old != element) {
            MevHTMLTagElement* oldTag = old->asTagElement();
            MevHTMLTagElement* newTag = element->asTagElement();
            if (oldTag != nullptr && newTag != nullptr)
                newTag->adoptChildren(oldTag);
            deleteOwnedElement(old);
        }
        MevHTMLTagElement::addChild(element);
        if ((traits & kHtmlNameHead) != 0) {
            // The head goes first.
            moveChildToStart(element);
        }
        return element;
    }
    if ((traits & kHtmlNameMeta) != 0)
        return getHead(true)->addChild(element);
    return getBody(true)->addChild(element);
}

MevHTMLTagElement* MevHTMLDocumentElement::findOrCreate(const char* name, bool create)
{
    return settleFound(findChild(name, false), name, create);
}

MevHTMLTagElement* MevHTMLDocumentElement::findOrCreateSection(std::uint32_t trait, const char* name,
                                                               bool create)
{
    MevHTMLElement* found = nullptr;
    for (MevHTMLElement* child : children()) {
        if ((child->nameTraits() & trait) != 0) {
            found = child;
            break;
        }
    }
    return settleFound(found, name, create);
}

MevHTMLTagElement* MevHTMLDocumentElement::settleFound(MevHTMLElement* found, const char* name, bool create)
{
    if (found != nullptr && found->asTagElement() != nullptr)
        return found->asTagElement();
    if (!create)
        return nullptr;
    auto* made = new MevHTMLTagElement(name);
    if (found != nullptr) {
        made->textBuffer().takeFrom(found->textBuffer());
        deleteOwnedElement(found);
    }
    addChild(made);
    made->finishElement();
    return made;
}

} // namespace pelrano
