#include <cstring>
#include <string>
#include <string_view>

#include "core/parsers/html_entities.h"
#include "core/text/byte_text.h"
#include "core/text/embedded_resource.h"
#include "mail/html/html_attribute.h"
#include "mail/html/html_attribute_processor.h"
#include "mail/html/html_cleanup.h"
#include "mail/html/html_tag_element.h"

namespace pelrano {

namespace {

constexpr std::string_view kCleanupValuesResource = "text/html_cleanup.txt";

bool isAsciiBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Whether a word of the attribute's name starts with "on": the reader keeps a valueless word
// in front of the next name ("hidden onclick"), and a browser reads each word by itself.
bool namesEventHandler(const CharString& name)
{
    const std::string_view text(name.c_str(), static_cast<std::size_t>(name.length()));
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (isAsciiBlankOrControl(text[at]) || text[at] == '/'))
            ++at;
        if (startsWithIgnoringCase(text.substr(at), "on"))
            return true;
        while (at < text.size() && !isAsciiBlankOrControl(text[at]) && text[at] != '/')
            ++at;
    }
    return false;
}

// The value with a ";" put after every numeric reference that lacks one: a browser decodes
// "&#106avascript:" in an attribute as "javascript:", though the text decoder keeps such a
// reference as written.
CharString withNumericReferencesEnded(const CharString& value)
{
    const std::string_view text(value.c_str(), static_cast<std::size_t>(value.length()));
    if (text.find("&#") == std::string_view::npos)
        return value;
    std::string ended;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, 2, "&#") != 0) {
            ended += text[at++];
            continue;
        }
        std::size_t end = at + 2;
        const bool hex = end < text.size() && (text[end] == 'x' || text[end] == 'X');
        if (hex)
            ++end;
        const std::size_t digits = end;
        while (end < text.size() && (hex ? isHexDigit(static_cast<unsigned char>(text[end]))
                                         : text[end] >= '0' && text[end] <= '9'))
            ++end;
        ended.append(text.substr(at, end - at));
        if (end > digits && (end == text.size() || text[end] != ';'))
            ended += ';';
        at = end;
    }
    CharString out;
    out.assignBytes(ended.data(), static_cast<std::int32_t>(ended.size()));
    return out;
}

// The value as a browser reads it: references decoded, then tab, CR and LF dropped wherever
// they stand (an address parser ignores them) and blanks and control characters in front.
std::string valueAsBrowserReadsIt(const CharString& value)
{
    CharString decoded = withNumericReferencesEnded(value);
    decodeCharacterReferences(decoded);
    std::string text;
    bool leading = true;
    for (std::int32_t i = 0; i < decoded.length(); ++i) {
        const char c = decoded.c_str()[i];
        if (c == '\t' || c == '\r' || c == '\n' || (leading && isAsciiBlankOrControl(c)))
            continue;
        leading = false;
        text += c;
    }
    return text;
}

bool startsScriptAddress(const CharString& value)
{
    const std::string text = valueAsBrowserReadsIt(value);
    return startsWithIgnoringCase(text, "javascript:") || startsWithIgnoringCase(text, "vbscript:");
}

bool isLoadingElementName(const CharString& name)
{
    static const char* const kNames[] = {"script", "iframe", "frame", "frameset", "object",
                                         "embed",  "applet", "base",  "link"};
    for (const char* loading : kNames) {
        if (name.equals(loading))
            return true;
    }
    return false;
}

void escapeTextMarkup(CharString& text, const char* lessThan)
{
    if (text.find("<", 0) >= 0)
        text.insert("<", lessThan, false);
}

// The value as it is written between double quotes, with no character that could end them or
// start a tag: each quote, "<" and ">" becomes its character reference (a browser decodes them
// back), in one pass over the value. False, and `quoted` untouched, when it holds none of them.
bool quoteAttributeValue(const CharString& value, std::string& quoted)
{
    const std::string_view text(value.c_str(), static_cast<std::size_t>(value.length()));
    if (text.find_first_of("\"<>") == std::string_view::npos)
        return false;
    quoted.clear();
    quoted.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        if (c == '"')
            quoted += "&quot;";
        else if (c == '<')
            quoted += "&lt;";
        else if (c == '>')
            quoted += "&gt;";
        else
            quoted += c;
    }
    return true;
}

// The same for an element's text, which is made a string of its own only when it holds a "<".
void escapeElementTextMarkup(MevHTMLElement& element, const char* lessThan)
{
    if (element.hasText() &&
        std::memchr(element.textBytes(), '<', static_cast<std::size_t>(element.textLength())) != nullptr)
        escapeTextMarkup(element.textBuffer(), lessThan);
}

// The name as a browser splits it into words: "/" and the blanks of HTML (form feed too) end
// a word; the words are joined by one space, without a separator at either end, so that the
// "=" written after the name follows its last word directly ("title/=" would make a browser
// start a new attribute at the "=" and read the value as attributes).
std::string separatedName(const CharString& name)
{
    std::string words;
    bool pendingSpace = false;
    for (std::int32_t i = 0; i < name.length(); ++i) {
        const char c = name.c_str()[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/') {
            pendingSpace = !words.empty();
            continue;
        }
        if (pendingSpace)
            words += ' ';
        pendingSpace = false;
        words += c;
    }
    return words;
}

// The word of an attribute's name that a browser gives the value: the last one (the reader
// keeps valueless words in front of a name, "x http-equiv").
std::string valuedNameWord(const CharString& name)
{
    const std::string words = separatedName(name);
    const std::size_t space = words.rfind(' ');
    return space == std::string::npos ? words : words.substr(space + 1);
}

// "<?" and what follows up to ">": a browser reads it as a comment. The parser gives it no name.
bool isProcessingInstruction(MevHTMLTagElement* tag)
{
    return tag->getName().isEmpty() && tag->getOpenTag().startsWith("<?");
}

// A meta element with any http-equiv that reads "refresh" (not only the first of them).
bool isMetaRefresh(MevHTMLTagElement* tag)
{
    if (!tag->getName().equals("meta"))
        return false;
    for (const MevHTMLElementAttribute* attribute : tag->getAttributes()) {
        if (valuedNameWord(attribute->getName()) != "http-equiv")
            continue;
        CharString value(valueAsBrowserReadsIt(attribute->getValue()).c_str());
        value.trim();
        if (value.equalsIgnoreCase("refresh"))
            return true;
    }
    return false;
}

// The last pass before printing: elements that load or run other content, meta refreshes,
// comments, event attributes and script addresses, anywhere. A kept value that holds a double
// quote, "<" or ">" has them written as references, so the rebuilt open tag quotes every value
// safely.
class PrintCleanupProcessor : public MevHTMLElementProcessor {
public:
    // Every "<" of the written page is made to start a tag this pass has seen, so that a browser
    // that splits the page differently from the parser (an end tag named "f<style", a tag left
    // without its ">" that the next written ">" would complete) finds no other tag:
    // - a "<" of text is written "&lt;" (a browser shows both alike, but in the few elements
    //   whose content it never parses); of a style sheet "\3C " (the same character in CSS);
    // - an end tag is written as "</name>", without what the page put after the name (a
    //   browser ignores it, but it could hold a quote that runs on);
    // - a tag without a name (a "<" the parser could not read a name after) is written as text,
    //   unless it is a processing instruction ("<?xml ...?>"), which a browser hides and
    //   handleTagElement removes.
    bool handleElement(MevHTMLElement* element) override
    {
        MevHTMLTagElement* tag = element->asTagElement();
        if (tag == nullptr) {
            escapeElementTextMarkup(*element, "&lt;");
            return true;
        }
        escapeElementTextMarkup(*tag, tag->getName().equals("style") ? "\\3C " : "&lt;");
        if (tag->isRoot())
            return true;
        if (tag->getName().isEmpty() && !isProcessingInstruction(tag)) {
            CharString open(tag->getOpenTag());
            escapeTextMarkup(open, "&lt;");
            tag->setOpenTag(open.c_str());
        }
        if (tag->hasCloseTag()) {
            CharString close(tag->getName().startsWith("/") ? "<" : "</");
            close += tag->getName().c_str();
            close += ">";
            tag->setCloseTag(close.c_str());
        }
        return true;
    }

    bool handleTagElement(MevHTMLTagElement* tag) override
    {
        // A browser ends a tag's name at "/" or a blank ("<div/onclick=...>" is a div with an
        // onclick), so the element gets that name, and what followed goes with the attributes
        // that were not read.
        const CharString& tagName = tag->getName();
        for (std::int32_t i = 1; i < tagName.length(); ++i) {
            const char c = tagName.c_str()[i];
            if (c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                CharString name;
                tagName.substring(name, 0, i);
                tag->rename(name.c_str());
                break;
            }
        }
        // A form could send what it holds somewhere; what it shows stays, in a plain block.
        if (tag->getName().equals("form"))
            tag->rename("div");
        // Comments and declarations print nothing, and a browser may end one earlier than the
        // parser did ("--!>", "<!-->"), which would bring what the parser kept inside to life.
        if (!tag->isRoot() &&
            (tag->getName().startsWith("!") || tag->getName().startsWith("?") ||
             isProcessingInstruction(tag) || isLoadingElementName(tag->getName()) || isMetaRefresh(tag))) {
            removeElement(tag);
            return true;
        }
        {
            RemovalBatch batch(*this, tag);
            for (MevHTMLElementAttribute* attribute : tag->getAttributes()) {
                const std::string name = separatedName(attribute->getName());
                if (name.empty() || namesEventHandler(attribute->getName()) ||
                    startsScriptAddress(attribute->getValue())) {
                    removeElement(attribute);
                    continue;
                }
                if (!attribute->getName().equals(name.c_str()))
                    attribute->setName(name.c_str());
                std::string quoted;
                if (quoteAttributeValue(attribute->getValue(), quoted))
                    attribute->setValue(quoted.c_str());
            }
        }
        // This is the last pass: the tag keeps what it writes as text, so a page of many tags
        // holds the attributes of one tag at a time, not an object for every attribute.
        tag->keepOpenTagAsText();
        return true;
    }
};

} // namespace

std::string trackingLogoAddress()
{
    const auto values = findEmbeddedResource(kCleanupValuesResource);
    if (!values)
        return {};
    constexpr std::string_view kKey = "tracking-logo\t";
    std::size_t at = 0;
    while (at < values->size()) {
        std::size_t end = values->find('\n', at);
        if (end == std::string_view::npos)
            end = values->size();
        const std::string_view line = values->substr(at, end - at);
        if (line.substr(0, kKey.size()) == kKey) {
            std::string address(line.substr(kKey.size()));
            while (!address.empty() && isAsciiBlankOrControl(address.back()))
                address.pop_back();
            return address;
        }
        at = end + 1;
    }
    return {};
}

namespace {

// The passes of removeActiveContent and removeTrackingElements; with `leaveUnread` (a pass
// that reads every tag follows) a tag that cannot hold what a pass looks for is left unread.
void removeActiveContentFrom(MevHTMLDocumentElement& document, bool leaveUnread)
{
    const auto run = [leaveUnread](MevHTMLTagElement* section, MevHTMLElementProcessor& processor) {
        processor.setLeavesUnreadTags(leaveUnread);
        section->applyProcessor(processor, true);
    };
    {
        DeleteMevHTMLElementAttributeProcessor events;
        for (const char* name :
             {"onclick", "ondblclick", "onmouseup", "onmousedown", "onload", "onunload", "onresize"})
            events.addAttributeName(name);
        run(document.getBody(true), events);
    }
    {
        DeleteMevHTMLElementAttributeProcessor refresh("meta", "http-equiv");
        refresh.addDeleteCondition("http-equiv", "refresh");
        run(document.getHead(true), refresh);
    }
    {
        DeleteMevHTMLElementAttributeProcessor frames("iframe", "src");
        frames.addDeleteCondition("src", "data");
        run(document.getBody(true), frames);
    }
    {
        // Autoplay goes whatever its value: a bare "autoplay" starts playing as well.
        DeleteMevHTMLElementAttributeProcessor autoplay("audio", "autoplay");
        autoplay.addElementName("video");
        run(document.getBody(true), autoplay);
    }
    {
        DeleteMevHTMLElementAttributeProcessor objects("object", "data");
        run(document.getBody(true), objects);
    }
    document.removeChildrenNamed("script", true);
}

void removeTrackingElementsFrom(MevHTMLDocumentElement& document, const char* logoAddress, bool leaveUnread)
{
    {
        DeleteElementWhenAttributeContainsValue markers("div", "name", "trackingimg");
        markers.addValue("readReceiptContent");
        markers.setLeavesUnreadTags(leaveUnread);
        document.getBody(true)->applyProcessor(markers, true);
    }
    {
        DeleteElementWhenAttributeContainsValue logo("img", "src", logoAddress);
        logo.setLeavesUnreadTags(leaveUnread);
        document.getBody(true)->applyProcessor(logo, true);
    }
}

} // namespace

void MevHTMLDocumentElement::removeActiveContent()
{
    removeActiveContentFrom(*this, false);
}

void MevHTMLDocumentElement::removeTrackingElements()
{
    removeTrackingElements(trackingLogoAddress().c_str());
}

void MevHTMLDocumentElement::removeTrackingElements(const char* logoAddress)
{
    removeTrackingElementsFrom(*this, logoAddress, false);
}

void MevHTMLDocumentElement::prepareForPrinting()
{
    // The clean-up after the two passes reads every tag it keeps, so they may leave the tags
    // they have no business with unread: the page never holds every tag's attributes at once.
    removeActiveContentFrom(*this, true);
    removeTrackingElementsFrom(*this, trackingLogoAddress().c_str(), true);
    PrintCleanupProcessor cleanup;
    applyProcessor(cleanup, true);
}

} // namespace pelrano
