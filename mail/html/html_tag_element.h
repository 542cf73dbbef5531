#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mail/html/html_element.h"

namespace pelrano {

class HtmlElementArena;
class MevHTMLElementAttribute;
class MevHTMLElementAttributeParameter;

constexpr int kKeepAnyRun = 2;

class MevHTMLCSSElementProcessor;
class MevHTMLElementProcessor;
class UString;

// An HTML tag: its open-tag and close-tag texts as read, its content children in document
// order and its attributes, which are parsed from the open tag when first asked for. Until
// then the open tag is kept as read; from then on it is rebuilt from the attributes.
// (The tag texts are in html_tag_texts.cpp, the rest in html_tag_element.cpp.)
class MevHTMLTagElement : public MevHTMLParentElement {
public:
    MevHTMLTagElement() = default;
    explicit MevHTMLTagElement(const char* name) : MevHTMLParentElement(name) {}

    MevHTMLTagElement* asTagElement() override { return this; }
    const MevHTMLTagElement* asTagElement() const override { return this; }

    // Empties text, tag texts and every list, deleting what it owns; name and parent stay.
    void clear() override;
    // Sets the text; the former children stay owned but are no longer listed or written.
    void setText(const char* source, std::int32_t from = 0, std::int32_t to = -1) override;

    const std::vector<MevHTMLElement*>& children() const { return m_children; }
    // Appends the element to the children and owns it (it leaves any former parent).
    virtual MevHTMLElement* addChild(MevHTMLElement* element);
    // Adds a text run: mode 0 takes it when a byte is not white space, mode 1 when every byte
    // is, kKeepAnyRun always (the parser keeps white space between tags: a browser shows it as
    // a space between words, so dropping it would join them). A style element appends it to its own text
    // (null); else a new finished "text" child, made in `arena` when one is given.
    MevHTMLElement* addText(const char* bytes, std::int32_t length, int mode,
                            HtmlElementArena* arena = nullptr);

    bool deleteOwnedElement(MevHTMLElement* element) override;
    bool detachOwnedElement(MevHTMLElement* element) override;
    // Deletes the listed elements owned here (the others are left alone), taking them out of
    // every list in one pass: linear in the lists however many go.
    void deleteOwnedElements(const std::vector<MevHTMLElement*>& elements);

    // A processor (not owned) run over each child, with its subtree, as soon as the child is
    // finished; null (the start) switches that off. It must outlive its use here.
    void setChildProcessor(MevHTMLElementProcessor* processor) { m_childProcessor = processor; }
    MevHTMLElementProcessor* childProcessor() const { return m_childProcessor; }
    void childFinished(MevHTMLElement* child) override;

    // Hands the "style" elements below this tag (with `recursive` the whole subtree, parents
    // before children, else the direct children) to the processor in document order; false
    // as soon as one is refused.
    bool processStyleElements(MevHTMLCSSElementProcessor& processor, bool recursive);

    // Moves the other element's children in front of this one's, in their order, and takes
    // over its child processor when it has one.
    void adoptChildren(MevHTMLTagElement* other);
    // Appends the tag children named `name`, each before its descendants (with `recursive`).
    void getChildrenNamed(std::vector<MevHTMLTagElement*>& out, const char* name, bool recursive);
    // Deletes every owned element named `name` (with `recursive` also below).
    void removeChildrenNamed(const char* name, bool recursive);
    // The first child named `name`, depth first in document order with `recursive`; or null.
    MevHTMLElement* findChild(const char* name, bool recursive);
    // Renames the tag and the name in its tag texts (where they spell it in the same case).
    void rename(const char* name);

    const CharString& getOpenTag();
    void setOpenTag(const char* text);
    // The same for the open tag as a parse read it, of a tag made in `arena` (the parse's): the
    // text is kept in the arena, not in a string of the tag's own.
    void setOpenTagAsRead(HtmlElementArena& arena, const char* text);
    // Appends bytes to the open tag's text (a tag rebuilt from its attributes is then kept as
    // written, its attributes read again when asked for).
    void appendToOpenTag(const char* bytes, std::int32_t length);
    void clearOpenTag() { setOpenTag(""); }
    // Whether getOpenTag() (getCloseTag()) would be non-empty, without making the text.
    bool hasOpenTag() const
    {
        return m_attributesParsed || m_plainOpenTag || m_readOpenTag != nullptr || !m_openTag.isEmpty();
    }
    bool hasCloseTag() const { return m_plainCloseOpening != nullptr || !m_closeTag.isEmpty(); }
    const CharString& getCloseTag() const;
    void setCloseTag(const char* text);
    void clearCloseTag() { setCloseTag(""); }
    void neutraliseOpenTagLineHeight();

    // The attributes in open-tag order, parsed from the open tag on first use (not for names
    // that begin with "!", end tags that closed nothing, named "/" and the name, or are empty).
    const std::vector<MevHTMLElementAttribute*>& getAttributes();
    // The first attribute named `name`; with `create`, a new empty one appended when missing.
    MevHTMLElementAttribute* getAttribute(const char* name, bool create);
    // False when reading the attributes is sure to give none named `name` (a name is read in
    // any case from the open tag's text): the tag, whose attributes are not read yet and whose
    // name is one word, holds the name nowhere in its text. A pass that only looks for such
    // attributes may then leave them unread.
    bool mayHaveAttribute(const char* name) const;
    // Writes the open tag from the attributes into its text and deletes them: the tag is
    // written the same, from one string instead of an object per attribute. The attributes are
    // read again from that text when next asked for.
    void keepOpenTagAsText();
    // The value of the attribute, empty when there is none.
    const CharString& getAttributeValue(const char* name);
    // The last declaration named `parameterName` in the value of the first attribute named
    // `attributeName` ("color" of "style"), or null; the value then stays split.
    MevHTMLElementAttributeParameter* getAttributeParameter(const char* parameterName,
                                                            const char* attributeName);
    // Its value, empty when there is none.
    const CharString& getAttributeParameterValue(const char* parameterName, const char* attributeName);
    // The rules of a style element's text, parsed on first use (the text is then emptied); an
    // at-rule holds the rules of its body as nested attributes.
    const std::vector<MevHTMLElementAttribute*>& getTextAttributes();
    void clearAttributes();
    void clearTextAttributes();

    // Parses HTML bytes (NUL-terminated, or `length` bytes) into this element, which is named
    // "html" when it has neither name nor parent; never fails on malformed input.
    void parse(const char* html);
    void parse(const char* html, std::int64_t length);
    // Parses HTML and adds its top-level elements at the start (or the end) of the children.
    void addHTML(const char* html, bool atStart);
    // Parses HTML and inserts its top-level elements before or after `reference` (a missing
    // reference: at the start when `before`, else at the end).
    void insertHTML(const char* html, MevHTMLElement* reference, bool before);

    void appendHTML(CharString& out) const override;
    void appendText(CharString& out) const override;
    void finishElement() override;

protected:
    void moveChildToStart(MevHTMLElement* element);
    void nameChanging() override { spellOutTags(); }

private:
    // The open tag as stored, or rebuilt from the name and attributes once they are parsed.
    void appendOpenTag(CharString& out) const;
    void appendCloseTag(CharString& out) const;
    // `opening` ("<" or "</"), the name and ">".
    void appendNameTag(CharString& out, const char* opening) const;
    // Writes the tag texts that are only the name ("<p>", "</p>") into their strings.
    void spellOutTags() const;
    // Reads attributes (or style rules) from the text at `position` into the list, owning each.
    // The text is NUL-terminated at `length`.
    void readAttributes(std::vector<MevHTMLElementAttribute*>& list, const char* text, std::int32_t length,
                        std::int32_t position, bool styleRules);
    // Whether the open tag text is only "<" name ">".
    bool isOnlyName(const char* openTag) const;
    // Makes the open tag read into the arena the tag's own string, while it is the open tag.
    void takeReadOpenTag() const;
    void dropFromLists(MevHTMLElement* element);
    void collectChildrenNamed(std::vector<MevHTMLTagElement*>& out, const char* name, bool recursive);
    // The attributes (the rules of the text) read so far; none when no list was made.
    const std::vector<MevHTMLElementAttribute*>& attributeList() const;
    const std::vector<MevHTMLElementAttribute*>& textAttributeList() const;

    // The length of m_readOpenTag. It comes first, where it fills the room the parent class
    // leaves at its end, and the flags come last, so that a tag takes no more room than its
    // fields need (a page of many tags holds one for each).
    mutable std::int32_t m_readOpenLength = 0;
    // Tag texts; most are only "<" name ">" and "</" name ">", which a flag stands for until
    // someone asks for the text (or the name changes), so a parse makes no string for them.
    // The close tag of an end tag that closed nothing (named "/" and its name) is "<" name ">".
    mutable HtmlSparseText m_openTag;
    mutable HtmlSparseText m_closeTag;
    // The open tag as the parse read it, in the parse's arena (a NUL after it): the open tag
    // while m_openTag is empty and the attributes are not read; while they are, the text they
    // were read from, which keepOpenTagAsText keeps when they write the same.
    mutable const char* m_readOpenTag = nullptr;
    // What comes before the name in a close tag that is only the name and ">" ("</" or "<"),
    // or null.
    mutable const char* m_plainCloseOpening = nullptr;
    std::vector<MevHTMLElement*> m_children;
    // The attributes once read, made only for a tag that has some (most are read, written back
    // as text and deleted again, keepOpenTagAsText), and the rules of a style element's text,
    // made only for a text that has some.
    std::unique_ptr<std::vector<MevHTMLElementAttribute*>> m_attributes;
    std::unique_ptr<std::vector<MevHTMLElementAttribute*>> m_textAttributes;
    MevHTMLElementProcessor* m_childProcessor = nullptr;
    mutable bool m_plainOpenTag = false;
    bool m_attributesParsed = false;
    bool m_textAttributesParsed = false;
};

// The root of a document, named "html". Everything that reaches it lands under one head (first)
// or one body: "meta" in the head, all else in the body, each made when missing.
class MevHTMLDocumentElement : public MevHTMLTagElement {
public:
    MevHTMLDocumentElement() : MevHTMLTagElement("html") {}

    MevHTMLElement* addChild(MevHTMLElement* element) override;
    // The direct child tag named `name`; with `create`, made (and finished) when missing.
    MevHTMLTagElement* findOrCreate(const char* name, bool create);
    MevHTMLTagElement* getHead(bool create) { return findOrCreateSection(kHtmlNameHead, "head", create); }
    MevHTMLTagElement* getBody(bool create) { return findOrCreateSection(kHtmlNameBody, "body", create); }

    // Parses the HTML from its first "<body" (any case; the whole text without one) into this
    // document, which is cleared first, and gathers the text of the body (html_text_conversion.h
    // says what text). maxLen 0 or more stops the parse once the text has that many UTF-8 bytes
    // (the piece that reached it stays whole); negative: no limit. The document keeps the tree
    // as far as it was parsed. On an exception `out` is unchanged.
    void convertToText(UString& out, const UString& html, bool collapseWhiteSpace, std::int32_t maxLen);

    // The body's colours as the document writes them (html_css_processor.cpp), empty when it
    // gives none. Background: the body's non-empty bgcolor, else its style's "background"
    // (whole, as written), else the last non-empty "background-color" of the first "body" rule of
    // each style sheet in the head. Text: the body's style "color", else the same from the
    // sheets. A missing body, or head when the sheets are read, is made empty.
    void getBodyBackgroundColour(CharString& colour);
    void getBodyTextColour(CharString& colour);

    // The removal passes (html_cleanup.cpp). Each makes a missing body (and head) empty.
    // Event attributes of clicks, loads and resizes in the body, http-equiv of a meta refresh in
    // the head, iframe sources holding "data", autoplay of audio and video, object data, and
    // every script element.
    void removeActiveContent();
    // Divs named as tracking images or read-receipt content, and images of the tracking logo
    // (trackingLogoAddress of html_cleanup.h; none while it is empty).
    void removeTrackingElements();
    // The same with the logo's address given (null or empty: no image is removed).
    void removeTrackingElements(const char* logoAddress);
    // Before the page is rendered for printing: both passes above, then every attribute that
    // handles an event ("on..."), every attribute whose value (references decoded, leading blanks
    // and control characters dropped) starts a javascript: or vbscript: address (any case), the
    // elements that load or run other content (script, iframe, frame, frameset, object, embed,
    // applet, base, link), meta refresh elements, and comments and declarations, anywhere in the
    // document; a form becomes a "div" (what it shows stays, it can send nothing). What stays is made to be
    // written so that every "<" starts a tag seen here: "<" of text as "&lt;", end tags as "</name>",
    // attribute values without quote, "<" or ">".
    void prepareForPrinting();

private:
    // findOrCreate for the head or the body, found by the trait of its name: the parser asks
    // for the body for every element the document files.
    MevHTMLTagElement* findOrCreateSection(std::uint32_t trait, const char* name, bool create);
    // The found child when it is a tag; else with `create` a new tag named `name` that takes
    // over the text of the found element (which goes); else null.
    MevHTMLTagElement* settleFound(MevHTMLElement* found, const char* name, bool create);
};

} // namespace pelrano
