#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

class DataSource;

// A small XML tag scanner that turns a text into events; not a conforming XML parser. It finds
// "<" ... ">" pairs, names an element by its tag text up to the first space, hands the raw tag
// to startElement and decodes entities (the four named ones and numeric references) only in
// element text. Every XML reader of the program derives from it and overrides the handlers it
// needs (all do nothing here).
//
// Events, in document order on the calling thread:
// - startDocument() once first and endDocument() once last, also for empty or broken input;
// - startElement(name, tag) for every tag not starting with "</"; `tag` is the raw text from
//   "<" to ">" inclusive (attributes and entities as written). Processing instructions,
//   comments, declarations and self-closing tags are start tags too and get no end event
//   ("<br/>" is named "br/", "<br />" is named "br", "<?xml ...?>" is named "?xml");
// - elementText(name, text) just before endElement(name) when the text between the previous
//   tag and this end tag holds something other than LF, CR, space and TAB; the text is decoded
//   but not trimmed. Text followed by a start tag is never delivered;
// - endElement(name) for every end tag.
// A ">" before the next "<" drops the text before that "<"; a "<" without a later ">" ends the
// scan. Attribute values may not contain ">".
//
// Bounds: the scan is linear in the text and never recurses. Elements may nest kMaxDepth deep:
// one nested deeper raises AppException kErrUnexpected "XML elements nested too deeply" after
// startDocument and before the tag's startElement. Nesting counts the elements that end with
// their own end tag or are still open when the text ends; an end tag also closes the elements
// opened inside its element and never closed ("<br>" in a paragraph), and those nest nothing.
// An end tag of an element that is not open changes nothing. Failures raised by a handler pass
// through parse. A parser keeps no state between documents; one object may parse several in
// turn, one at a time.
class XMLParser {
public:
    static constexpr std::int32_t kMaxDepth = 256;

    XMLParser() = default;
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;
    virtual ~XMLParser() = default;

    virtual void parse(const UString& text);
    // Parses all bytes of the source, read with byte-order-mark and UTF-8 detection, through
    // parse(text). A DataBuffer in UTF-8 or one byte per character is decoded a block at a time
    // as the scan goes, and parse(text) gets an empty stand-in for its text, which XMLParser's
    // parse(text) reads the buffer for; such a buffer must not change while it is parsed.
    virtual void parse(DataSource& source);

    virtual void startDocument() {}
    virtual void startElement(const UString& name, const UString& tag);
    virtual void elementText(const UString& name, const UString& text);
    virtual void endElement(const UString& name);
    virtual void endDocument() {}

    // True for a tag that can have no end tag: "<?...", "<!..." or one ending in "/>".
    static bool isSelfEnding(const UString& tag);

private:
    // Bytes of a buffer that parse(source) hands to parse(text) to decode as the scan goes.
    struct OwnBytes {
        DataSource* source;
        std::int64_t from;
        std::int64_t to;
        std::int32_t codePage;
    };

    // parse(text) on what parse(source) made, which no handler can reach.
    void parseOwn(const UString& text);

    // The text parse(source) made, scanned without a copy, or the stand-in for m_ownBytes.
    const UString* m_ownText = nullptr;
    const OwnBytes* m_ownBytes = nullptr;
};

} // namespace pelrano
