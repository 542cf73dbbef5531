/*
 * Turns one news item with HTML markup into plain text, the link a click opens and the places of
 * the addresses written in it. The tags are cut out first, with anchor targets collected on the
 * way; then character references are decoded, leftovers replaced, and blanks and lines tidied.
 * Link and address ranges are worked out last, on the finished text, so that the ranges fit what
 * is shown.
 */
#include "app/news/news_text.h"

#include <algorithm>

#include "core/parsers/attribute_value.h"
#include "core/parsers/html_entities.h"
#include "core/text/code_page.h"
#include "settings/admin/web_pages.h"

namespace pelrano {

namespace {

bool isNewsBlank(char16_t c)
{
    // The line feed is left out because newsLinesOf handles it separately; 0xA0 is the no-break
    // space that "&nbsp;" decodes to.
    return c == u' ' || c == u'\t' || c == u'\r' || c == 0xA0;
}

// The tag's name in lower case ("" for "</p>", "<!--" and the like: they only part words).
std::u16string newsTagName(const std::u16string& tag)
{
    std::u16string name;
    for (std::size_t at = 1; at < tag.size(); ++at) {
        char16_t c = tag[at];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            break;
        name.push_back(c);
    }
    return name;
}

bool startsNewsLine(const std::u16string& name)
{
    return name == u"br" || name == u"p" || name == u"div" || name == u"li" || name == u"tr";
}

std::string utf8OfUnits(const std::u16string& units)
{
    UString text;
    text += units.c_str();
    return utf8Of(text);
}

// The feed's items are often escaped twice; what the first decoding left as entity text is
// replaced here, "&amp;" last so that "&amp;quot;" ends as "&quot;".
void replaceNewsLeftovers(UString& text)
{
    static const char* const kLeftovers[][2] = {
        {"&quot;", "\""}, {"&#8220;", "\""}, {"&#8221;", "\""}, {"&#8217;", "'"},
        {"&#8212;", "-"}, {"&#162;", "c"},   {"&amp;", "&"},
    };
    for (const auto& leftover : kLeftovers)
        text.replaceAll(leftover[0], leftover[1], false);
}

// Blanks to one blank, empty lines dropped, the text trimmed; three or more lines become one.
std::u16string newsLinesOf(const UString& decoded)
{
    std::u16string lines;
    bool blank = false;
    bool lineBreak = false;
    std::size_t breaks = 0;
    for (std::int64_t at = 0; at < decoded.length(); ++at) {
        const char16_t c = decoded.wideChars()[at];
        if (c == u'\n') {
            lineBreak = true;
        } else if (isNewsBlank(c)) {
            blank = true;
        } else {
            // A separator is written just before the next visible character, so leading and
            // trailing blanks vanish. A line feed wins over blanks around it: "a \n\n b" becomes
            // "a\nb" with one break counted.
            if (!lines.empty() && (lineBreak || blank)) {
                lines.push_back(lineBreak ? u'\n' : u' ');
                breaks += lineBreak ? 1 : 0;
            }
            lineBreak = blank = false;
            lines.push_back(c);
        }
    }
    // Two breaks mean three lines: "a\nb\nc" becomes "a b c", while "a\nb" keeps its line feed.
    if (breaks >= 2)
        std::replace(lines.begin(), lines.end(), u'\n', u' ');
    return lines;
}

} // namespace

NewsText newsTextOf(const UString& html)
{
    const std::u16string source(html.wideChars(), static_cast<std::size_t>(html.length()));
    std::u16string plain;
    std::vector<std::string> hrefs;
    for (std::size_t at = 0; at < source.size();) {
        if (source[at] != u'<') {
            plain.push_back(source[at++]);
            continue;
        }
        // A "<" without a closing ">" ends the scan, and the rest of the item is dropped.
        const std::size_t close = source.find(u'>', at);
        if (close == std::u16string::npos)
            break;
        const std::u16string tag = source.substr(at, close - at + 1);
        const std::u16string name = newsTagName(tag);
        if (name == u"a") {
            UString tagText;
            tagText += tag.c_str();
            UString href;
            if (getAttributeValue(href, tagText, "href", false) && href.length() > 0)
                hrefs.push_back(utf8Of(href));
        }
        plain.push_back(startsNewsLine(name) ? u'\n' : u' ');
        at = close + 1;
    }
    UString undecoded;
    undecoded += plain.c_str();
    // Decoding comes after the tags are gone, so "&lt;b&gt;" ends as the visible text "<b>" and is
    // not taken for markup. The decoder works on bytes, hence the way through UTF-8 and back.
    const std::string bytes = utf8Of(undecoded);
    CharString references;
    references.assignBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    decodeCharacterReferences(references);
    UString decoded;
    decoded.assignCharString(references, kCodePageUTF8);
    replaceNewsLeftovers(decoded);

    NewsText out;
    const std::u16string text = newsLinesOf(decoded);
    out.text += text.c_str();

    for (const std::string& href : hrefs) {
        if (!isWebAddress(href))
            continue;
        // The first web address is held as a fallback; the first one without "twitter" replaces it
        // and ends the search.
        if (out.link.empty())
            out.link = href;
        if (href.find("twitter") == std::string::npos) {
            out.link = href;
            break;
        }
    }
    std::size_t from = 0;
    for (;;) {
        // npos is the largest size value, so the minimum is the nearer match, and npos results
        // when neither scheme is left.
        const std::size_t start = std::min(text.find(u"http://", from), text.find(u"https://", from));
        if (start == std::u16string::npos)
            break;
        std::size_t end = start;
        while (end < text.size() && text[end] != u' ' && text[end] != u'\n')
            ++end;
        out.addresses.push_back({static_cast<std::int32_t>(start), static_cast<std::int32_t>(end)});
        // Each valid address overwrites the link, so the last one written in the text wins over
        // any href.
        if (std::string address = utf8OfUnits(text.substr(start, end - start)); isWebAddress(address))
            out.link = std::move(address);
        from = end;
    }
    return out;
}

} // namespace pelrano
