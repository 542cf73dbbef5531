/*
 * Reads attribute values out of tags and turns links into absolute addresses, all by searching and
 * cutting text. findTagAttributes bounds each tag by its next ">" and lets attributeValue search
 * inside those bounds. makeBaseURL turns a page address into a folder address ending in "/", a
 * form that resolveLinks can take as its base to rewrite a list of links in place.
 */
#include "core/parsers/html_links.h"

#include <cstring>

#include "core/text/string_list.h"

namespace pelrano {
namespace {

bool isHTMLSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The value of the attribute inside text[begin, end), when it is there.
bool attributeValue(UString& value, const UString& text, const char* attribute, std::int64_t begin,
                    std::int64_t end)
{
    const std::u16string& units = text.text();
    const auto nameLength = static_cast<std::int64_t>(std::strlen(attribute));
    std::int64_t from = begin;
    while (from < end) {
        const std::int64_t hit = text.indexOfIgnoreCase(attribute, from, end);
        if (hit < 0)
            return false;
        std::int64_t i = hit + nameLength;
        while (i < end && isHTMLSpace(units[i]))
            ++i;
        if (i < end && units[i] == u'=') {
            ++i;
            while (i < end && isHTMLSpace(units[i]))
                ++i;
            if (i < end && (units[i] == u'"' || units[i] == u'\'')) {
                // The closing quote must be of the same kind as the opening one, so "it's" in
                // double quotes stays whole. Without one the value runs to the end of the tag.
                std::int64_t close = text.indexOfChar(units[i], i + 1, end);
                if (close < 0)
                    close = end;
                text.substring(value, i + 1, close);
                return true;
            }
            std::int64_t stop = i;
            while (stop < end && !isHTMLSpace(units[stop]) && units[stop] != u',' && units[stop] != u';')
                ++stop;
            text.substring(value, i, stop);
            return true;
        }
        // Not this one: the name may stand inside the value of another attribute. Go on after
        // the next "=".
        const std::int64_t equals = text.indexOfChar(u'=', hit + nameLength, end);
        if (equals < 0)
            return false;
        from = equals + 1;
    }
    return false;
}

} // namespace

void findTagAttributes(StringList& out, const UString& text, const char* tag, const char* attribute,
                       std::int32_t maxCount)
{
    const std::int64_t length = text.length();
    std::int64_t from = 0;
    for (std::int32_t count = 0; count < maxCount && from < length; ++count) {
        const std::int64_t hit = text.indexOfIgnoreCase(tag, from, length);
        if (hit < 0)
            return;
        const std::int64_t close = text.indexOfChar(u'>', hit, length);
        if (close < 0)
            return;
        UString value;
        // The search starts behind the tag text, so letters of the tag itself are not taken for
        // the attribute.
        if (attributeValue(value, text, attribute, hit + static_cast<std::int64_t>(std::strlen(tag)), close))
            out.append(value);
        from = close + 1;
    }
}

void makeBaseURL(UString& out, const UString& address)
{
    out = address;
    // The query goes first because it may hold a "/", which would otherwise be taken for the last
    // one of the path.
    const std::int64_t query = out.indexOfChar(u'?', 0, out.length());
    if (query >= 0)
        out.truncate(query);
    if (out.lastChar() != u'/') {
        const auto slash = static_cast<std::int64_t>(out.text().rfind(u'/'));
        if (slash >= 4 && out.charAt(slash - 2) != u':')
            out.truncate(slash + 1);
    }
    if (out.lastChar() != u'/')
        out += "/";
}

void resolveLinks(StringList& links, const UString& base)
{
    if (base.isEmpty())
        return;
    for (std::int32_t i = 0; i < links.count(); ++i) {
        UString& link = *links.get(i);
        if (link.startsWithIgnoreCase("http://") || link.startsWithIgnoreCase("https://"))
            continue;
        // Work on a copy, as each link needs the base unchanged.
        UString b = base;
        UString text = link;
        // This has to come before the test for "/", which such a link would pass as well.
        if (text.startsWith("//")) {
            b = "http:";
        } else if (text.startsWith("/")) {
            const std::int64_t slash = b.indexOfChar(u'/', 8, b.length());
            if (slash >= 0)
                b.truncate(slash);
        } else if (text.startsWith("../")) {
            if (b.lastChar() == u'/')
                b.removeLastChar();
            const auto slash = static_cast<std::int64_t>(b.text().rfind(u'/'));
            if (slash >= 8)
                b.truncate(slash);
            text.removeFirstChars(2);
        } else if (b.endsWithIgnoreCase(".html") || b.endsWithIgnoreCase(".htm")) {
            b.removeFromLast(u'/');
        }
        if (b.lastChar() != u'/' && !text.startsWith("/"))
            b += "/";
        b += text;
        link = b;
    }
}

} // namespace pelrano
