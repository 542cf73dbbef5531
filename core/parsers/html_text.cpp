/*
 * Edits and searches HTML as flat text: adds a charset declaration, turns plain text into HTML,
 * inserts text near the page's end, and picks out style declarations and tags. The functions do
 * not call each other and keep no state between calls. The editing ones depend on the order of
 * their steps, since a later replacement or insertion sees the result of the earlier ones.
 */
#include "core/parsers/html_text.h"

#include <cstring>

#include "core/mime/mime_charset.h"
#include "core/text/byte_text.h"
#include "core/text/string_list.h"

namespace pelrano {

namespace {

bool isStyleDeclarationBoundary(char16_t c)
{
    return c == u';' || c == u'"' || c == u'\'' || isWideSpace(c);
}

} // namespace

bool ensureHTMLCharset(UString& html, std::int32_t codePage)
{
    if (codePage == 0)
        codePage = html.getCodePage();
    if (codePage == 0)
        return false;
    const char* charset = charsetNameForCodePage(codePage);
    const std::int64_t body = html.indexOfIgnoreCase("<body", 0, -1);
    std::int64_t declared = html.indexOfIgnoreCase("\"Content-Type\"", 0, -1);
    if (declared < 0)
        declared = html.indexOfIgnoreCase("http-equiv=Content-Type", 0, -1);
    // A declaration counts when the page has no "<body" or when it stands before it; one found
    // behind "<body" is ignored and a new one is inserted.
    if (declared >= 0 && (body < 0 || body > declared))
        return false;
    std::int64_t insertAt = -1;
    if (const std::int64_t head = html.indexOfIgnoreCase("<head", 0, -1); head >= 0) {
        if (const std::int64_t close = html.indexOf(">", head, -1); close >= 0)
            insertAt = close + 1;
    }
    UString declaration("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=");
    declaration += charset;
    declaration += "\">";
    if (insertAt >= 0) {
        html.insert(declaration, insertAt);
        return true;
    }
    // The body is wrapped before the head is inserted, because both go in at position 0 and the
    // one inserted last stands first.
    if (body < 0) {
        html.insert("<body>\n", 0);
        html += "\n</body>";
    }
    UString head("<head>\n");
    head += declaration;
    head += "\n</head>\n";
    html.insert(head, 0);
    return true;
}

void plainTextToHTML(UString& out, const UString& text)
{
    out = text;
    UString trimmed(text);
    // Tested on a trimmed copy, so that `out` keeps the white space around the text.
    const bool blank = trimmed.trim().isEmpty();
    // "&" has to be escaped first, or the "&" of "&lt;" and "&gt;" would be escaped again.
    out.replaceAll("&", "&amp;", false);
    out.replaceAll("<", "&lt;", false);
    out.replaceAll(">", "&gt;", false);
    // Pairs go before single CRs, or one CR LF would count as two breaks. With every break an LF
    // by then, "a\r\nb" becomes "a\nb" and then "a\r\n<br>b".
    out.replaceAll("\r\n", "\n", false);
    out.replaceAll("\r", "\n", false);
    out.replaceAll("\n", "\r\n<br>", false);
    out.replaceAll("  ", "&nbsp;", false);
    if (!blank)
        out.insert("<p>", 0);
}

void insertBeforeBodyEnd(UString& html, const UString& text)
{
    std::int64_t at = html.indexOfIgnoreCase("</body>", 0, -1);
    if (at < 0)
        at = html.indexOfIgnoreCase("</html>", 0, -1);
    if (at < 0)
        at = html.length();
    html.insert(text, at);
}

std::int64_t findStyleDeclaration(UString& out, const UString& style, const char* propertyName)
{
    out.clear();
    const auto nameLength = static_cast<std::int64_t>(std::strlen(propertyName));
    // An empty name would never move the search below forward.
    if (nameLength == 0)
        return -1;
    for (std::int64_t from = 0;; from += nameLength) {
        const std::int64_t at = style.indexOfIgnoreCase(propertyName, from, -1);
        if (at < 0)
            return -1;
        // The loop's step adds the name's length to this, so a rejected hit is passed over. For
        // "color" in "background-color:red;color:blue;" the hit at 11 follows "-" and is skipped;
        // the one at 21 follows ";" and gives "color:blue;".
        from = at;
        if (at > 0 && !isStyleDeclarationBoundary(style.charAt(at - 1)))
            continue;
        std::int64_t end = style.indexOf(";", at, -1);
        if (end < 0)
            end = style.indexOf("\"", at, -1);
        if (end < 0)
            end = style.indexOf("'", at, -1);
        // Later hits would find no end either, so the search can stop here.
        if (end < 0)
            return -1;
        // Moves past the character that ends the declaration, so `out` includes it, be it ";" or a
        // quote.
        ++end;
        while (end < style.length() && style.charAt(end) == u' ')
            ++end;
        style.substring(out, at, end);
        if (out.indexOf(":") >= 0)
            return at;
        // A name without ":" is no declaration; the search goes on behind it with `out` empty
        // again.
        out.clear();
    }
}

void collectTags(StringList& out, const UString& html, const char* tagStart, std::int32_t limit)
{
    out.clear();
    std::int64_t from = 0;
    for (std::int32_t taken = 0; taken < limit; ++taken) {
        const std::int64_t start = html.indexOfIgnoreCase(tagStart, from, -1);
        if (start < 0)
            return;
        const std::int64_t close = html.indexOf(">", start, -1);
        if (close < 0)
            return;
        auto* tag = new UString();
        html.substring(*tag, start, close + 1);
        out.append(tag);
        // Going on behind the ">" keeps the collected tags from overlapping.
        from = close + 1;
    }
}

} // namespace pelrano
