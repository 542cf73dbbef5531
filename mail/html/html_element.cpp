#include "mail/html/html_element.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace pelrano {

namespace {

bool isHtmlSpaceByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Empties `field` or sets it to [from, to) of source (to below 0: the source's length).
void assignRange(CharString& field, const char* source, std::int32_t from, std::int32_t to)
{
    if (source == nullptr) {
        field.clear();
        return;
    }
    if (to < 0)
        to = static_cast<std::int32_t>(std::strlen(source));
    if (from < 0 || to - from <= 0) {
        field.clear();
        return;
    }
    field.assignBytes(source + from, to - from);
}

// The names most elements of mail pages have, each made once for the whole program.
const CharString* commonElementName(const char* name)
{
    static constexpr const char* kNames[] = {
        "!--",   "!doctype", "a",          "abbr",  "address", "area",    "article", "aside",  "b",
        "base",  "big",      "blockquote", "body",  "br",      "button",  "caption", "center", "cite",
        "code",  "col",      "colgroup",   "dd",    "del",     "div",     "dl",      "dt",     "em",
        "font",  "footer",   "form",       "h1",    "h2",      "h3",      "h4",      "h5",     "h6",
        "head",  "header",   "hr",         "html",  "i",       "iframe",  "img",     "input",  "label",
        "li",    "link",     "main",       "map",   "meta",    "nav",     "o:p",     "ol",     "option",
        "p",     "picture",  "pre",        "s",     "script",  "section", "select",  "small",  "source",
        "span",  "strike",   "strong",     "style", "sub",     "sup",     "table",   "tbody",  "td",
        "tfoot", "th",       "thead",      "title", "tr",      "tt",      "u",       "ul",     "wbr"};
    struct Table {
        std::vector<CharString> names;
        // The names by first byte, as indexes into `names`.
        std::vector<std::size_t> byFirstByte[256];
    };
    static const Table table = [] {
        Table made;
        made.names.assign(std::begin(kNames), std::end(kNames));
        for (std::size_t i = 0; i < made.names.size(); ++i)
            made.byFirstByte[static_cast<unsigned char>(made.names[i].c_str()[0])].push_back(i);
        return made;
    }();
    if (name == nullptr || name[0] == 0)
        return nullptr;
    const auto length = static_cast<std::int32_t>(std::strlen(name));
    for (std::size_t i : table.byFirstByte[static_cast<unsigned char>(name[0])]) {
        const CharString& candidate = table.names[i];
        if (candidate.length() == length &&
            std::memcmp(candidate.c_str(), name, static_cast<std::size_t>(length)) == 0)
            return &candidate;
    }
    return nullptr;
}

} // namespace

MevHTMLElement::MevHTMLElement(const char* name)
{
    takeName(name);
}

MevHTMLElement* MevHTMLElement::newTextRun()
{
    auto* run = new MevHTMLElement();
    run->m_sharedName = &textRunName();
    return run;
}

void MevHTMLElement::takeName(const char* name)
{
    m_sharedName = commonElementName(name);
    if (m_sharedName == nullptr) {
        m_name = name != nullptr ? name : "";
    } else if (!m_name.isEmpty()) {
        m_name.clear();
    }
}

const CharString& MevHTMLElement::textRunName()
{
    static const CharString name("text");
    return name;
}

void MevHTMLElement::clear()
{
    m_text.clear();
}

void MevHTMLElement::setName(const char* source, std::int32_t from, std::int32_t to)
{
    nameChanging();
    m_sharedName = nullptr;
    assignRange(m_name, source, from, to);
    // Trims ASCII white space and a UTF-8 no-break space (C2 A0) whole, never half of one.
    const char* bytes = m_name.c_str();
    std::int32_t start = 0;
    std::int32_t end = m_name.length();
    for (;;) {
        if (start < end && isHtmlSpaceByte(bytes[start])) {
            ++start;
        } else if (start + 1 < end && bytes[start] == '\xC2' && bytes[start + 1] == '\xA0') {
            start += 2;
        } else {
            break;
        }
    }
    for (;;) {
        if (end > start && isHtmlSpaceByte(bytes[end - 1])) {
            --end;
        } else if (end - 1 > start && bytes[end - 2] == '\xC2' && bytes[end - 1] == '\xA0') {
            end -= 2;
        } else {
            break;
        }
    }
    if (start > 0 || end < m_name.length()) {
        CharString trimmed;
        if (end > start)
            trimmed.assignBytes(bytes + start, end - start);
        m_name = trimmed;
    }
}

void MevHTMLElement::setText(const char* source, std::int32_t from, std::int32_t to)
{
    assignRange(m_text, source, from, to);
}

MevHTMLElement* MevHTMLElement::findSelfOrAncestor(const char* name)
{
    for (MevHTMLElement* element = this; element != nullptr; element = element->m_parent) {
        if (element->getName().equals(name != nullptr ? name : ""))
            return element;
    }
    return nullptr;
}

void MevHTMLElement::setParent(MevHTMLParentElement* parent)
{
    if (parent == m_parent)
        return;
    if (m_parent != nullptr)
        m_parent->detachOwnedElement(this);
    m_parent = parent;
    m_owned = false;
}

bool MevHTMLElement::remove()
{
    if (m_parent != nullptr)
        return m_parent->deleteOwnedElement(this);
    m_name.clear();
    m_sharedName = nullptr;
    clear();
    return false;
}

void MevHTMLElement::appendHTML(CharString& out) const
{
    appendText(out);
}

void MevHTMLElement::appendText(CharString& out) const
{
    out.appendBytes(m_text.c_str(), m_text.length());
}

void MevHTMLElement::writeHTML(CharString& out) const
{
    out.clear();
    out.setMinimumGrowth(1000);
    appendHTML(out);
}

void MevHTMLElement::neutraliseLineHeight()
{
    if (!m_text.isEmpty())
        m_text.insert("line-height:", "Mevline-height:", false);
}

void MevHTMLElement::finishElement()
{
    if (m_parent != nullptr)
        m_parent->childFinished(this);
}

void MevHTMLElement::childFinished(MevHTMLElement* /*child*/)
{
}

MevHTMLParentElement::~MevHTMLParentElement()
{
    // Iterative deletion: each deleted parent hands its owned elements to the work list first,
    // so no destructor recurses however deep the tree is.
    std::vector<MevHTMLElement*> pending;
    pending.swap(m_owned);
    while (!pending.empty()) {
        MevHTMLElement* element = pending.back();
        pending.pop_back();
        if (element->isParentElement()) {
            auto* owner = static_cast<MevHTMLParentElement*>(element);
            pending.insert(pending.end(), owner->m_owned.begin(), owner->m_owned.end());
            owner->m_owned.clear();
        }
        element->m_parent = nullptr;
        delete element;
    }
}

void MevHTMLParentElement::clear()
{
    MevHTMLElement::clear();
    std::vector<MevHTMLElement*> owned;
    owned.swap(m_owned);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        (*it)->m_parent = nullptr;
        delete *it;
    }
}

MevHTMLElement* MevHTMLParentElement::addOwnedElement(MevHTMLElement* element)
{
    element->setParent(this);
    if (!element->m_owned) {
        m_owned.push_back(element);
        element->m_owned = true;
    }
    return element;
}

bool MevHTMLParentElement::dropOwned(MevHTMLElement* element)
{
    if (!ownsElement(element))
        return false;
    // Elements are usually removed near the end (the last ones added), so search from there.
    auto it = std::find(m_owned.rbegin(), m_owned.rend(), element);
    m_owned.erase(std::next(it).base());
    element->m_owned = false;
    return true;
}

std::vector<MevHTMLElement*> MevHTMLParentElement::releaseOwned(const std::vector<MevHTMLElement*>& elements)
{
    std::vector<MevHTMLElement*> released;
    for (MevHTMLElement* element : elements) {
        if (ownsElement(element)) {
            element->m_owned = false;
            element->m_parent = nullptr;
            released.push_back(element);
        }
    }
    if (!released.empty())
        m_owned.erase(std::remove_if(m_owned.begin(), m_owned.end(),
                                     [](const MevHTMLElement* e) { return !e->m_owned; }),
                      m_owned.end());
    return released;
}

bool MevHTMLParentElement::deleteOwnedElement(MevHTMLElement* element)
{
    if (!dropOwned(element))
        return false;
    element->m_parent = nullptr;
    delete element;
    return true;
}

bool MevHTMLParentElement::detachOwnedElement(MevHTMLElement* element)
{
    return dropOwned(element);
}

bool MevHTMLParentElement::ownsElement(const MevHTMLElement* element) const
{
    return element != nullptr && element->m_parent == this && element->m_owned;
}

} // namespace pelrano
