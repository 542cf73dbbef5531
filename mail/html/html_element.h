#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/text/char_string.h"
#include "core/text/core_class.h"

namespace pelrano {

class HtmlElementArena;
class MevHTMLElementAttribute;
class MevHTMLElementProcessor;
class MevHTMLParentElement;
class MevHTMLTagElement;

// A parsed HTML document is a tree of these elements. Names and texts are bytes (UTF-8 when the
// HTML came in as text); names compare byte for byte.
//
// Ownership: an element is owned by at most one parent, the one whose owned list holds it
// (children, attributes and style rules alike); the parent deletes it. An element knows its
// owner, so membership and removal need no list scan for the test. Trees are destroyed without
// recursion, whatever their depth. A tree is used by one thread at a time.
//
// Memory: an element is made with `new`, on the heap or (the parser's elements) in the arena of
// the parse (`new (arena) ...`, html_element_arena.h); `delete` frees it the way it was made.

// What the parser and the writer ask of an element name, read once when the name is set (a
// bit test, not a comparison of names, for each element parsed and written).
//
// Never holds content: area, base, br, col, embed, hr, img, input, link, meta, param, source,
// track, wbr, and every name that begins with "!" (comments, declarations).
constexpr std::uint32_t kHtmlVoidName = 1U << 0;
// A start tag of it closes an open "p".
constexpr std::uint32_t kHtmlClosesParagraph = 1U << 1;
// Written with a line break after it: head, body, table, tr, td, th, div, style, title, meta.
constexpr std::uint32_t kHtmlBreaksLine = 1U << 2;
// The name is exactly this one.
constexpr std::uint32_t kHtmlNameP = 1U << 3;
constexpr std::uint32_t kHtmlNameScript = 1U << 4;
constexpr std::uint32_t kHtmlNameStyle = 1U << 5;
constexpr std::uint32_t kHtmlNameBody = 1U << 6;
constexpr std::uint32_t kHtmlNameHead = 1U << 7;
constexpr std::uint32_t kHtmlNameHtml = 1U << 8;
constexpr std::uint32_t kHtmlNameDoctype = 1U << 9;
constexpr std::uint32_t kHtmlNameSource = 1U << 10;
constexpr std::uint32_t kHtmlNameText = 1U << 11;
constexpr std::uint32_t kHtmlNameTd = 1U << 12;
constexpr std::uint32_t kHtmlNameTr = 1U << 13;
constexpr std::uint32_t kHtmlNameTable = 1U << 14;
constexpr std::uint32_t kHtmlNameMeta = 1U << 15;

// The traits of the name [name, name + length), byte for byte (0 for an empty one).
std::uint32_t htmlNameTraits(const char* name, std::int32_t length);
// The program's one copy of the name when it is a common element name ("p", "div", "td"...),
// else null; `traits` gets the name's traits (htmlNameTraits) either way.
const CharString* htmlCommonName(const char* name, std::int32_t length, std::uint32_t& traits);

// A text most elements never set (a name of the element's own where most share theirs, the text
// of a tag, a close tag spelled out): no string is made until one is written, so an element that
// leaves it empty holds a pointer, not a string, and a page of many elements is that much smaller.
class HtmlSparseText {
public:
    const CharString& get() const { return m_text != nullptr ? *m_text : emptyCharString(); }
    // The string to write to (made empty the first time).
    CharString& edit()
    {
        if (m_text == nullptr)
            m_text = std::make_unique<CharString>();
        return *m_text;
    }
    const char* c_str() const { return get().c_str(); }
    std::int32_t length() const { return m_text != nullptr ? m_text->length() : 0; }
    bool isEmpty() const { return m_text == nullptr || m_text->isEmpty(); }
    // Empties the text; the string stays, so a reference handed out before stays valid.
    void clear()
    {
        if (m_text != nullptr)
            m_text->clear();
    }
    // Sets the text to `length` bytes; nothing is made for an empty text where none is.
    void assignBytes(const char* bytes, std::int32_t length)
    {
        if (length <= 0 && m_text == nullptr)
            return;
        edit().assignBytes(bytes, length);
    }

private:
    std::unique_ptr<CharString> m_text;
};

// A named piece of text; a run of text between tags is one named "text".
class MevHTMLElement : public CoreClass {
public:
    MevHTMLElement() = default;
    // The name as given, untrimmed.
    explicit MevHTMLElement(const char* name);
    MevHTMLElement(const MevHTMLElement&) = delete;
    MevHTMLElement& operator=(const MevHTMLElement&) = delete;
    ~MevHTMLElement() override = default;

    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, HtmlElementArena& arena);
    static void operator delete(void* element, std::size_t size);
    static void operator delete(void* element, HtmlElementArena& arena);

    const CharString& getText() const
    {
        if (m_runBytes != nullptr)
            takeRunBytes();
        return m_text.get();
    }
    CharString& textBuffer()
    {
        if (m_runBytes != nullptr)
            takeRunBytes();
        return m_text.edit();
    }
    // The text's bytes and length, read without making a string of them.
    const char* textBytes() const { return m_runBytes != nullptr ? m_runBytes : m_text.c_str(); }
    std::int32_t textLength() const { return m_runBytes != nullptr ? m_runLength : m_text.length(); }
    bool hasText() const { return textLength() > 0; }
    // A new run of text between tags: named "text" by a name all runs share, not one of its own.
    static MevHTMLElement* newTextRun();
    // The same, made in the arena with its `length` bytes (length above 0), which it reads from
    // the arena's copy until its text is asked for as a string or changed.
    static MevHTMLElement* newTextRun(HtmlElementArena& arena, const char* bytes, std::int32_t length);
    const CharString& getName() const { return m_sharedName != nullptr ? *m_sharedName : m_name.get(); }
    // The traits of the name (the kHtml... bits above).
    std::uint32_t nameTraits() const { return m_nameTraits; }
    // Names the element by `name` without a copy: a common name (htmlCommonName), or a name
    // kept in the arena the element was made in (HtmlElementArena::keepName), which lives as
    // long as the element. `traits` are the name's (htmlNameTraits).
    void shareName(const CharString& name, std::uint32_t traits);
    MevHTMLParentElement* getParent() const { return m_parent; }
    bool isRoot() const { return m_parent == nullptr; }

    // Empties the text (a tag also deletes what it owns and forgets its tag texts).
    virtual void clear();

    // [from, to) of source (to below 0: its length); from below 0 or nothing to copy empties
    // the name. The name is trimmed of white space at both ends (a no-break space whole).
    void setName(const char* source, std::int32_t from = 0, std::int32_t to = -1);
    // The same range rule for the text, without trimming.
    virtual void setText(const char* source, std::int32_t from = 0, std::int32_t to = -1);
    void clearText() { setText(""); }

    // This element when its name equals `name`, else the nearest ancestor that has it, else null.
    MevHTMLElement* findSelfOrAncestor(const char* name);

    // Leaves the current parent (dropping out of each of its lists) and records the new one,
    // without entering any of its lists. The same parent changes nothing.
    void setParent(MevHTMLParentElement* parent);

    // With a parent: the parent deletes this element (true; do not use it afterwards), or
    // false when the parent does not own it. Without one: name and content are emptied, false.
    bool remove();

    // Appends the element as HTML: a text element its bytes unchanged, a tag its subtree.
    virtual void appendHTML(CharString& out) const;
    // Appends the content: a text element its bytes, a tag what lies between its tags.
    virtual void appendText(CharString& out) const;
    // out = this element written as HTML (the bytes as parsed, nothing escaped).
    void writeHTML(CharString& out) const;

    // Runs the processor over this element and its whole subtree (recursive) or its direct
    // children; false when a handler ended the walk.
    bool applyProcessor(MevHTMLElementProcessor& processor, bool recursive);

    // Prefixes every "line-height:" of the text with "Mev" (so a renderer ignores it).
    void neutraliseLineHeight();

    // The element is complete: a tag sets its default tags; then the parent hears of it.
    // May delete the element (an empty "source"); callers do not use it afterwards.
    virtual void finishElement();
    virtual void childFinished(MevHTMLElement* child);

    virtual bool isParentElement() const { return false; }
    virtual MevHTMLTagElement* asTagElement() { return nullptr; }
    virtual const MevHTMLTagElement* asTagElement() const { return nullptr; }

protected:
    // Called by setName before the name changes.
    virtual void nameChanging() {}
    // Names the element as given, untrimmed; a common element name ("p", "div", "td"...) is
    // shared by every element of that name, not copied into each.
    void takeName(const char* name);
    // Names the element by a copy of `name`, untrimmed.
    void assignName(const CharString& name);

    HtmlSparseText m_name;
    // The text; a text run made in an arena has it in m_runBytes until it is asked for.
    mutable HtmlSparseText m_text;

private:
    friend class MevHTMLParentElement;
    static const CharString& textRunName();
    // Copies the arena's bytes of a text run into m_text and forgets them.
    void takeRunBytes() const;

    MevHTMLParentElement* m_parent = nullptr;
    // The owner's other owned elements, in the order they were added (an intrusive list, so
    // owning an element allocates nothing).
    MevHTMLElement* m_previousOwned = nullptr;
    MevHTMLElement* m_nextOwned = nullptr;
    mutable const char* m_runBytes = nullptr;
    mutable std::int32_t m_runLength = 0;
    // The shared name (the "text" of a text run, a common element name), or null for the one
    // in m_name (which is then empty).
    const CharString* m_sharedName = nullptr;
    std::uint32_t m_nameTraits = 0;
    // Whether m_parent's owned list holds this element.
    bool m_owned = false;
};

// An element that owns other elements.
class MevHTMLParentElement : public MevHTMLElement {
public:
    MevHTMLParentElement() = default;
    explicit MevHTMLParentElement(const char* name) { takeName(name); }
    // Deletes every owned element, iteratively over the whole subtree.
    ~MevHTMLParentElement() override;

    void clear() override;
    bool isParentElement() const override { return true; }

    // Makes this the element's parent (it leaves its old one) and owns it; an element already
    // owned here stays owned once. Returns the element.
    MevHTMLElement* addOwnedElement(MevHTMLElement* element);
    // Takes the element out of every list here and deletes it; false when not owned here.
    virtual bool deleteOwnedElement(MevHTMLElement* element);
    // Takes the element out of every list here without deleting it or changing its parent link;
    // false when not owned here.
    virtual bool detachOwnedElement(MevHTMLElement* element);
    bool ownsElement(const MevHTMLElement* element) const;
    std::int32_t ownedCount() const { return m_ownedCount; }

protected:
    // Removes the element from the owned list only; false when it is not there.
    bool dropOwned(MevHTMLElement* element);
    // Takes the listed elements that are owned here out of the owned list in one pass (each
    // once) and clears their parent link; returns them, not deleted, for the caller to delete.
    std::vector<MevHTMLElement*> releaseOwned(const std::vector<MevHTMLElement*>& elements);

private:
    // Takes the element out of the owned list.
    void unlinkOwned(MevHTMLElement* element);
    // Deletes every owned element and their subtrees, without recursion; the list is empty after.
    void deleteAllOwned();

    MevHTMLElement* m_firstOwned = nullptr;
    MevHTMLElement* m_lastOwned = nullptr;
    std::int32_t m_ownedCount = 0;
};

// Takes the element out of the list (its first entry); false when the list does not hold it.
template <typename T> bool eraseListedElement(std::vector<T*>& list, const MevHTMLElement* element)
{
    auto it = std::find(list.begin(), list.end(), element);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

// The first (or with `last` the last) element of the list whose name equals `name` exactly
// (a null name matches an empty one), or null.
template <typename T> T* findElementByName(const std::vector<T*>& list, const char* name, bool last)
{
    const char* wanted = name != nullptr ? name : "";
    if (last) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if ((*it)->getName().equals(wanted))
                return *it;
        }
        return nullptr;
    }
    for (T* item : list) {
        if (item->getName().equals(wanted))
            return item;
    }
    return nullptr;
}

} // namespace pelrano
