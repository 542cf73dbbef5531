/*
 * Stores a tag's markup in a compact form for as long as it can and turns it into a string when a
 * caller needs one. appendOpenTag picks the open tag's form in a fixed order: the m_plainOpenTag
 * flag, then, while the attributes are unread, the arena text or m_openTag, and otherwise a
 * rebuild from the name and attributes. Code that edits the text in place must call spellOutTags
 * and takeReadOpenTag first, so that m_openTag holds it. A setter has to switch off the other
 * forms, because one that is tested earlier would hide the new text.
 */
#include "mail/html/html_tag_element.h"

#include <cstring>

#include "mail/html/html_attribute.h"
#include "mail/html/html_element_arena.h"

// A tag's open and close tag texts: as the parse read them (the open tag in the parse's arena),
// spelled out from the name, or written from the attributes once they are read.

namespace pelrano {

void MevHTMLTagElement::rename(const char* name)
{
    // The flagged forms are written with whatever name the tag has at that moment, so they become
    // strings while the old name is still set and the replacements below can find it.
    spellOutTags();
    if (!getName().isEmpty()) {
        CharString oldOpen("<");
        oldOpen += getName().c_str();
        CharString newOpen("<");
        newOpen += name;
        CharString oldClose("</");
        oldClose += getName().c_str();
        CharString newClose("</");
        newClose += name;
        takeReadOpenTag();
        // Renaming "form" to "div" turns "<form action=x>" into "<div action=x>" here. With the
        // attributes parsed, setName is enough, because getOpenTag then writes the current name.
        if (!m_openTag.isEmpty())
            m_openTag.edit().insert(oldOpen.c_str(), newOpen.c_str(), true);
        if (!m_closeTag.isEmpty())
            m_closeTag.edit().insert(oldClose.c_str(), newClose.c_str(), true);
    }
    setName(name);
}

const CharString& MevHTMLTagElement::getOpenTag()
{
    if (!m_attributesParsed) {
        spellOutTags();
        takeReadOpenTag();
        return m_openTag.get();
    }
    // Rebuilt on each call, so changed attributes show. A reference returned earlier is to this
    // same string and changes with it.
    CharString& text = m_openTag.edit();
    text.clear();
    text.setMinimumGrowth(50);
    appendOpenTag(text);
    return text;
}

void MevHTMLTagElement::appendToOpenTag(const char* bytes, std::int32_t length)
{
    if (m_attributesParsed || m_plainOpenTag) {
        // Copied first, because getOpenTag returns m_openTag itself, which setOpenTag overwrites
        // or clears.
        CharString whole(getOpenTag());
        whole.appendBytes(bytes, length);
        setOpenTag(whole.c_str());
        return;
    }
    takeReadOpenTag();
    m_openTag.edit().appendBytes(bytes, length);
}

void MevHTMLTagElement::takeReadOpenTag() const
{
    // While the attributes are parsed, the arena text is not the open tag but what
    // keepOpenTagAsText compares its result with, so it has to stay.
    if (m_readOpenTag == nullptr || m_attributesParsed)
        return;
    m_openTag.edit().assignBytes(m_readOpenTag, m_readOpenLength);
    m_readOpenTag = nullptr;
    m_readOpenLength = 0;
}

void MevHTMLTagElement::appendOpenTag(CharString& out) const
{
    if (m_plainOpenTag) {
        appendNameTag(out, "<");
        return;
    }
    if (!m_attributesParsed) {
        if (m_readOpenTag != nullptr)
            out.appendBytes(m_readOpenTag, m_readOpenLength);
        else
            out.appendBytes(m_openTag.c_str(), m_openTag.length());
        return;
    }
    out += "<";
    out.appendBytes(getName().c_str(), getName().length());
    for (MevHTMLElementAttribute* attribute : attributeList()) {
        out += " ";
        attribute->appendHTML(out);
    }
    out += ">";
}

void MevHTMLTagElement::appendCloseTag(CharString& out) const
{
    if (m_plainCloseOpening != nullptr) {
        appendNameTag(out, m_plainCloseOpening);
        return;
    }
    out.appendBytes(m_closeTag.c_str(), m_closeTag.length());
}

void MevHTMLTagElement::appendNameTag(CharString& out, const char* opening) const
{
    // One append for the usual short name: the writer does this twice for most elements.
    const CharString& name = getName();
    const auto openingLength = static_cast<std::int32_t>(std::strlen(opening));
    char tag[64];
    // A two-byte opening and ">" leave room for a name of 61 bytes. No NUL is stored, since the
    // append is given the length.
    if (openingLength + name.length() + 1 > static_cast<std::int32_t>(sizeof tag)) {
        out += opening;
        out.appendBytes(name.c_str(), name.length());
        out += ">";
        return;
    }
    std::memcpy(tag, opening, static_cast<std::size_t>(openingLength));
    std::memcpy(tag + openingLength, name.c_str(), static_cast<std::size_t>(name.length()));
    tag[openingLength + name.length()] = '>';
    out.appendBytes(tag, openingLength + name.length() + 1);
}

void MevHTMLTagElement::spellOutTags() const
{
    if (m_plainOpenTag) {
        CharString& openTag = m_openTag.edit();
        openTag.clear(getName().length() + 2);
        appendOpenTag(openTag);
        // Cleared only after the append: appendOpenTag looks at this flag to write the name, and
        // without it would read the stored text that is being filled. The close tag below depends
        // on the same order.
        m_plainOpenTag = false;
    }
    if (m_plainCloseOpening != nullptr) {
        CharString& closeTag = m_closeTag.edit();
        closeTag.clear(getName().length() + 3);
        appendCloseTag(closeTag);
        m_plainCloseOpening = nullptr;
    }
}

bool MevHTMLTagElement::isOnlyName(const char* openTag) const
{
    // For the name "p" only "<p>" passes; "<P>", "<p >" and "<p/>" do not. The comparison stops at
    // a NUL in a shorter text, so the two bytes after the name are read only once the whole name
    // has matched.
    const std::int32_t length = getName().length();
    const char* name = getName().c_str();
    return openTag != nullptr && length > 0 && openTag[0] == '<' &&
           std::strncmp(openTag + 1, name, static_cast<std::size_t>(length)) == 0 &&
           openTag[length + 1] == '>' && openTag[length + 2] == 0;
}

void MevHTMLTagElement::setOpenTag(const char* text)
{
    clearAttributes();
    // appendOpenTag prefers the arena text to m_openTag, so a pointer left here would hide the new
    // text.
    m_readOpenTag = nullptr;
    m_readOpenLength = 0;
    // A tag that is only the name keeps no copy of its text.
    m_plainOpenTag = isOnlyName(text);
    if (!m_plainOpenTag) {
        m_openTag.assignBytes(text, text != nullptr ? static_cast<std::int32_t>(std::strlen(text)) : 0);
    } else if (!m_openTag.isEmpty()) {
        m_openTag.clear();
    }
}

void MevHTMLTagElement::setOpenTagAsRead(HtmlElementArena& arena, const char* text)
{
    const auto length = text != nullptr ? static_cast<std::int32_t>(std::strlen(text)) : 0;
    // Neither an empty text nor one that a flag can stand for needs a copy in the arena.
    if (length == 0 || isOnlyName(text)) {
        setOpenTag(text);
        return;
    }
    clearAttributes();
    m_plainOpenTag = false;
    m_openTag.clear();
    // With the NUL after it, so that the attributes are read from it as from a string.
    m_readOpenTag = arena.copyBytes(text, length + 1);
    m_readOpenLength = length;
}

const CharString& MevHTMLTagElement::getCloseTag() const
{
    spellOutTags();
    return m_closeTag.get();
}

void MevHTMLTagElement::setCloseTag(const char* text)
{
    // A tag that is only the name keeps no copy of its text either: "</" name ">", or for a
    // name that begins with "/" (an end tag that closed nothing) "<" name ">".
    const std::int32_t length = getName().length();
    const char* name = getName().c_str();
    // A stray "</br>" belongs to a tag named "/br", so it splits into "<", "/br" and ">"; for a
    // tag named "br" the same text splits into "</", "br" and ">".
    const char* opening = length > 0 && name[0] == '/' ? "<" : "</";
    const std::int32_t openingLength = opening[1] == 0 ? 1 : 2;
    const bool plain = text != nullptr && length > 0 &&
                       std::strncmp(text, opening, static_cast<std::size_t>(openingLength)) == 0 &&
                       std::strncmp(text + openingLength, name, static_cast<std::size_t>(length)) == 0 &&
                       text[openingLength + length] == '>' && text[openingLength + length + 1] == 0;
    if (plain) {
        // The pointer can be kept without a copy, because both openings are string literals.
        m_plainCloseOpening = opening;
        if (!m_closeTag.isEmpty())
            m_closeTag.clear();
    } else {
        m_plainCloseOpening = nullptr;
        m_closeTag.assignBytes(text, text != nullptr ? static_cast<std::int32_t>(std::strlen(text)) : 0);
    }
}

void MevHTMLTagElement::neutraliseOpenTagLineHeight()
{
    // The text is edited in place, so it must be in m_openTag whichever form it had. The
    // declaration then has a property name that CSS does not define, which browsers ignore.
    spellOutTags();
    takeReadOpenTag();
    if (!m_openTag.isEmpty())
        m_openTag.edit().insert("line-height:", "Mevline-height:", false);
}

void MevHTMLTagElement::keepOpenTagAsText()
{
    if (!m_attributesParsed)
        return;
    // Written before clearAttributes, because the text comes from the attributes that call drops.
    // The arena pointer and its length are also saved ahead of it.
    CharString text;
    appendOpenTag(text);
    const char* read = m_readOpenTag;
    const std::int32_t readLength = m_readOpenLength;
    // A copy of the pointers, since the list itself goes with clearAttributes while the attribute
    // objects are deleted only at the end.
    const std::vector<MevHTMLElement*> parsed(attributeList().begin(), attributeList().end());
    // The list's room goes as well.
    clearAttributes();
    // appendOpenTag tests this flag first and would write the bare name in place of the text
    // stored below.
    m_plainOpenTag = false;
    if (read != nullptr && readLength == text.length() &&
        std::memcmp(read, text.c_str(), static_cast<std::size_t>(readLength)) == 0) {
        // Written as it was read (the common case): the arena's copy serves, no string is made.
        m_openTag.clear();
        m_readOpenTag = read;
        m_readOpenLength = readLength;
    } else {
        // Reached when the rebuilt text differs from what was read, or when there was no arena
        // text to compare it with.
        m_openTag.assignBytes(text.c_str(), text.length());
    }
    deleteOwnedElements(parsed);
}

} // namespace pelrano
