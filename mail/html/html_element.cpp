#include "mail/html/html_element.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "mail/html/html_element_arena.h"

namespace pelrano {

namespace {

// Room before each element for the arena it was made in (null: the heap), keeping the element
// aligned as the heap would.
constexpr std::size_t kElementMemoryHeader = 16;

bool isHtmlSpaceByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Empties `field` or sets it to [from, to) of source (to below 0: the source's length).
void assignRange(HtmlSparseText& field, const char* source, std::int32_t from, std::int32_t to)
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

struct HtmlCommonName {
    CharString name;
    std::uint32_t traits;
    // The name's bytes and length, read without a call.
    const char* bytes = nullptr;
    std::int32_t length = 0;
};

// The names most elements of mail pages have, each made once for the whole program, and the
// names the parser and the writer treat apart, with their traits.
class HtmlCommonNames {
public:
    static const HtmlCommonNames& instance()
    {
        static const HtmlCommonNames names;
        return names;
    }

    // Looked up for every element made and tag read: plain arrays and bytes, no calls.
    const HtmlCommonName* find(const char* name, std::int32_t length) const
    {
        if (name == nullptr || length <= 0)
            return nullptr;
        const auto first = static_cast<unsigned char>(name[0]);
        for (std::size_t i = m_start[first]; i < m_start[first + 1]; ++i) {
            const HtmlCommonName* candidate = m_index + i;
            if (candidate->length != length)
                continue;
            std::int32_t same = 1;
            while (same < length && candidate->bytes[same] == name[same])
                ++same;
            if (same == length)
                return candidate;
        }
        return nullptr;
    }

    const HtmlCommonName* textRun() const { return m_textRun; }

private:
    HtmlCommonNames()
    {
        static constexpr const char* kCommon[] = {
            "!--",   "!doctype", "a",          "abbr",  "address", "area",    "article", "aside",  "b",
            "base",  "big",      "blockquote", "body",  "br",      "button",  "caption", "center", "cite",
            "code",  "col",      "colgroup",   "dd",    "del",     "div",     "dl",      "dt",     "em",
            "font",  "footer",   "form",       "h1",    "h2",      "h3",      "h4",      "h5",     "h6",
            "head",  "header",   "hr",         "html",  "i",       "iframe",  "img",     "input",  "label",
            "li",    "link",     "main",       "map",   "meta",    "nav",     "o:p",     "ol",     "option",
            "p",     "picture",  "pre",        "s",     "script",  "section", "select",  "small",  "source",
            "span",  "strike",   "strong",     "style", "sub",     "sup",     "table",   "tbody",  "td",
            "tfoot", "th",       "thead",      "title", "tr",      "tt",      "u",       "ul",     "wbr"};
        // Elements that never hold content.
        static constexpr const char* kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                                "input", "link", "meta", "param", "source", "track", "wbr"};
        // Start tags that close an open "p".
        static constexpr const char* kClosesParagraph[] = {
            "address", "article",  "aside",      "blockquote", "details", "dialog", "dd", "div",  "dl",
            "dt",      "fieldset", "figcaption", "figure",     "footer",  "form",   "h1", "h2",   "h3",
            "h4",      "h5",       "h6",         "header",     "hgroup",  "hr",     "li", "main", "nav",
            "ol",      "p",        "pre",        "section",    "table",   "ul"};
        // Written with a line break after them.
        static constexpr const char* kBreaksLine[] = {"head", "body", "table", "tr",    "td",
                                                      "th",   "div",  "style", "title", "meta"};
        static constexpr std::pair<const char*, std::uint32_t> kOwnTrait[] = {{"p", kHtmlNameP},
                                                                              {"script", kHtmlNameScript},
                                                                              {"style", kHtmlNameStyle},
                                                                              {"body", kHtmlNameBody},
                                                                              {"head", kHtmlNameHead},
                                                                              {"html", kHtmlNameHtml},
                                                                              {"!doctype", kHtmlNameDoctype},
                                                                              {"source", kHtmlNameSource},
                                                                              {"text", kHtmlNameText},
                                                                              {"td", kHtmlNameTd},
                                                                              {"tr", kHtmlNameTr},
                                                                              {"table", kHtmlNameTable},
                                                                              {"meta", kHtmlNameMeta}};
        const auto add = [this](const char* name, std::uint32_t trait) {
            for (HtmlCommonName& known : m_names) {
                if (known.name.equals(name)) {
                    known.traits |= trait;
                    return;
                }
            }
            m_names.push_back({CharString(name), trait});
        };
        for (const char* name : kCommon)
            add(name, 0);
        for (const char* name : kVoid)
            add(name, kHtmlVoidName);
        for (const char* name : kClosesParagraph)
            add(name, kHtmlClosesParagraph);
        for (const char* name : kBreaksLine)
            add(name, kHtmlBreaksLine);
        for (const auto& [name, trait] : kOwnTrait)
            add(name, trait);
        for (HtmlCommonName& known : m_names) {
            // Comments and declarations hold no content either.
            if (known.name.startsWith("!"))
                known.traits |= kHtmlVoidName;
        }
        std::sort(m_names.begin(), m_names.end(), [](const HtmlCommonName& a, const HtmlCommonName& b) {
            return static_cast<unsigned char>(a.name.c_str()[0]) <
                   static_cast<unsigned char>(b.name.c_str()[0]);
        });
        std::size_t next = 0;
        for (std::size_t byte = 0; byte < 256; ++byte) {
            m_start[byte] = next;
            while (next < m_names.size() && static_cast<unsigned char>(m_names[next].name.c_str()[0]) == byte)
                ++next;
        }
        m_start[256] = next;
        for (HtmlCommonName& known : m_names) {
            known.bytes = known.name.c_str();
            known.length = known.name.length();
        }
        m_index = m_names.data();
        m_textRun = find("text", 4);
    }

    std::vector<HtmlCommonName> m_names;
    // The names by first byte: those beginning with byte b are m_index[m_start[b]] up to
    // m_index[m_start[b + 1]] (m_index: m_names' entries, read without a call).
    const HtmlCommonName* m_index = nullptr;
    std::size_t m_start[257] = {};
    const HtmlCommonName* m_textRun = nullptr;
};

} // namespace

MevHTMLElement::MevHTMLElement(const char* name)
{
    takeName(name);
}

void* MevHTMLElement::operator new(std::size_t size)
{
    auto* memory = static_cast<char*>(::operator new(size + kElementMemoryHeader));
    *reinterpret_cast<HtmlElementArena**>(memory) = nullptr;
    return memory + kElementMemoryHeader;
}

void* MevHTMLElement::operator new(std::size_t size, HtmlElementArena& arena)
{
    auto* memory = static_cast<char*>(arena.allocate(size + kElementMemoryHeader));
    *reinterpret_cast<HtmlElementArena**>(memory) = &arena;
    arena.retain();
    return memory + kElementMemoryHeader;
}

void MevHTMLElement::operator delete(void* element, std::size_t size)
{
    if (element == nullptr)
        return;
    char* memory = static_cast<char*>(element) - kElementMemoryHeader;
    HtmlElementArena* arena = *reinterpret_cast<HtmlElementArena**>(memory);
    if (arena == nullptr) {
        ::operator delete(memory);
    } else {
        arena->releaseElement(memory, size + kElementMemoryHeader);
    }
}

void MevHTMLElement::operator delete(void* element, HtmlElementArena& arena)
{
    // Only when a constructor throws: the memory stays with the arena, its reference goes.
    arena.releaseElement(static_cast<char*>(element) - kElementMemoryHeader, kElementMemoryHeader);
}

MevHTMLElement* MevHTMLElement::newTextRun()
{
    auto* run = new MevHTMLElement();
    run->m_sharedName = &textRunName();
    run->m_nameTraits = kHtmlNameText;
    return run;
}

MevHTMLElement* MevHTMLElement::newTextRun(HtmlElementArena& arena, const char* bytes, std::int32_t length)
{
    auto* run = new (arena) MevHTMLElement();
    run->m_sharedName = &textRunName();
    run->m_nameTraits = kHtmlNameText;
    run->m_runBytes = arena.copyBytes(bytes, length);
    run->m_runLength = length;
    return run;
}

void MevHTMLElement::takeRunBytes() const
{
    m_text.edit().assignBytes(m_runBytes, m_runLength);
    m_runBytes = nullptr;
    m_runLength = 0;
}

std::uint32_t htmlNameTraits(const char* name, std::int32_t length)
{
    std::uint32_t traits = 0;
    htmlCommonName(name, length, traits);
    return traits;
}

const CharString* htmlCommonName(const char* name, std::int32_t length, std::uint32_t& traits)
{
    const HtmlCommonName* common = HtmlCommonNames::instance().find(name, length);
    if (common == nullptr) {
        traits = length > 0 && name[0] == '!' ? kHtmlVoidName : 0;
        return nullptr;
    }
    traits = common->traits;
    return &common->name;
}

void MevHTMLElement::shareName(const CharString& name, std::uint32_t traits)
{
    nameChanging();
    m_sharedName = &name;
    m_nameTraits = traits;
    if (!m_name.isEmpty())
        m_name.clear();
}

void MevHTMLElement::takeName(const char* name)
{
    const auto length = name != nullptr ? static_cast<std::int32_t>(std::strlen(name)) : 0;
    const HtmlCommonName* common = HtmlCommonNames::instance().find(name, length);
    if (common == nullptr) {
        m_sharedName = nullptr;
        m_name.assignBytes(name, length);
        m_nameTraits = htmlNameTraits(name, length);
        return;
    }
    m_sharedName = &common->name;
    m_nameTraits = common->traits;
    if (!m_name.isEmpty())
        m_name.clear();
}

void MevHTMLElement::assignName(const CharString& name)
{
    m_sharedName = nullptr;
    m_name.assignBytes(name.c_str(), name.length());
    m_nameTraits = htmlNameTraits(m_name.c_str(), m_name.length());
}

const CharString& MevHTMLElement::textRunName()
{
    return HtmlCommonNames::instance().textRun()->name;
}

void MevHTMLElement::clear()
{
    m_runBytes = nullptr;
    m_runLength = 0;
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
        m_name.assignBytes(trimmed.c_str(), trimmed.length());
    }
    m_nameTraits = htmlNameTraits(m_name.c_str(), m_name.length());
}

void MevHTMLElement::setText(const char* source, std::int32_t from, std::int32_t to)
{
    if (m_runBytes != nullptr)
        takeRunBytes();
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
    m_nameTraits = 0;
    clear();
    return false;
}

void MevHTMLElement::appendHTML(CharString& out) const
{
    appendText(out);
}

void MevHTMLElement::appendText(CharString& out) const
{
    out.appendBytes(textBytes(), textLength());
}

void MevHTMLElement::writeHTML(CharString& out) const
{
    out.clear();
    out.setMinimumGrowth(1000);
    appendHTML(out);
}

void MevHTMLElement::neutraliseLineHeight()
{
    if (m_runBytes != nullptr)
        takeRunBytes();
    if (!m_text.isEmpty())
        m_text.edit().insert("line-height:", "Mevline-height:", false);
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
    deleteAllOwned();
}

void MevHTMLParentElement::deleteAllOwned()
{
    // Iterative deletion through the owned links: each deleted parent's owned elements join
    // the front of the work list before it goes, so no destructor recurses however deep the
    // tree is, and the walk allocates nothing.
    MevHTMLElement* pending = m_firstOwned;
    m_firstOwned = nullptr;
    m_lastOwned = nullptr;
    m_ownedCount = 0;
    while (pending != nullptr) {
        MevHTMLElement* element = pending;
        pending = element->m_nextOwned;
        if (element->isParentElement()) {
            auto* owner = static_cast<MevHTMLParentElement*>(element);
            if (owner->m_lastOwned != nullptr) {
                owner->m_lastOwned->m_nextOwned = pending;
                pending = owner->m_firstOwned;
            }
            owner->m_firstOwned = nullptr;
            owner->m_lastOwned = nullptr;
            owner->m_ownedCount = 0;
        }
        element->m_parent = nullptr;
        element->m_owned = false;
        element->m_previousOwned = nullptr;
        element->m_nextOwned = nullptr;
        delete element;
    }
}

void MevHTMLParentElement::clear()
{
    MevHTMLElement::clear();
    deleteAllOwned();
}

MevHTMLElement* MevHTMLParentElement::addOwnedElement(MevHTMLElement* element)
{
    element->setParent(this);
    if (!element->m_owned) {
        element->m_previousOwned = m_lastOwned;
        element->m_nextOwned = nullptr;
        if (m_lastOwned != nullptr) {
            m_lastOwned->m_nextOwned = element;
        } else {
            m_firstOwned = element;
        }
        m_lastOwned = element;
        ++m_ownedCount;
        element->m_owned = true;
    }
    return element;
}

void MevHTMLParentElement::unlinkOwned(MevHTMLElement* element)
{
    if (element->m_previousOwned != nullptr) {
        element->m_previousOwned->m_nextOwned = element->m_nextOwned;
    } else {
        m_firstOwned = element->m_nextOwned;
    }
    if (element->m_nextOwned != nullptr) {
        element->m_nextOwned->m_previousOwned = element->m_previousOwned;
    } else {
        m_lastOwned = element->m_previousOwned;
    }
    element->m_previousOwned = nullptr;
    element->m_nextOwned = nullptr;
    element->m_owned = false;
    --m_ownedCount;
}

bool MevHTMLParentElement::dropOwned(MevHTMLElement* element)
{
    if (!ownsElement(element))
        return false;
    unlinkOwned(element);
    return true;
}

std::vector<MevHTMLElement*> MevHTMLParentElement::releaseOwned(const std::vector<MevHTMLElement*>& elements)
{
    std::vector<MevHTMLElement*> released;
    for (MevHTMLElement* element : elements) {
        if (ownsElement(element)) {
            unlinkOwned(element);
            element->m_parent = nullptr;
            released.push_back(element);
        }
    }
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
