#include "core/parsers/html_links.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/text/string_list.h"

namespace pelrano {
namespace {

char16_t lowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool isHTMLSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The first position at or after `from` and before `end` where the ASCII needle starts,
// ignoring ASCII case; npos when there is none.
std::size_t findIgnoringCase(const std::u16string& text, std::string_view needle, std::size_t from,
                             std::size_t end)
{
    if (needle.empty() || end > text.size() || end < needle.size())
        return std::u16string::npos;
    for (std::size_t i = from; i + needle.size() <= end; ++i) {
        std::size_t k = 0;
        while (k < needle.size() &&
               lowerAscii(text[i + k]) == lowerAscii(static_cast<char16_t>(static_cast<unsigned char>(needle[k]))))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::u16string::npos;
}

bool startsWithIgnoringCase(const std::u16string& text, std::string_view prefix)
{
    return findIgnoringCase(text, prefix, 0, std::min(text.size(), prefix.size())) == 0;
}

bool endsWithIgnoringCase(const std::u16string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           findIgnoringCase(text, suffix, text.size() - suffix.size(), text.size()) == text.size() - suffix.size();
}

// The value of the attribute inside text[begin, end), when it is there.
bool attributeValue(std::u16string& value, const std::u16string& text, std::string_view attribute,
                    std::size_t begin, std::size_t end)
{
    std::size_t from = begin;
    while (true) {
        const std::size_t hit = findIgnoringCase(text, attribute, from, end);
        if (hit == std::u16string::npos)
            return false;
        std::size_t i = hit + attribute.size();
        while (i < end && isHTMLSpace(text[i]))
            ++i;
        if (i < end && text[i] == u'=') {
            ++i;
            while (i < end && isHTMLSpace(text[i]))
                ++i;
            if (i < end && (text[i] == u'"' || text[i] == u'\'')) {
                const char16_t quote = text[i];
                std::size_t close = text.find(quote, i + 1);
                if (close == std::u16string::npos || close > end)
                    close = end;
                value = text.substr(i + 1, close - i - 1);
                return true;
            }
            std::size_t stop = i;
            while (stop < end && !isHTMLSpace(text[stop]) && text[stop] != u',' && text[stop] != u';')
                ++stop;
            value = text.substr(i, stop - i);
            return true;
        }
        // Not this one: the name may stand inside the value of another attribute. Go on after
        // the next "=".
        const std::size_t equals = text.find(u'=', hit + attribute.size());
        if (equals == std::u16string::npos || equals >= end)
            return false;
        from = equals + 1;
    }
}

UString ustringOf(std::u16string text)
{
    UString out;
    out.adoptBuffer(std::move(text));
    return out;
}

} // namespace

void findTagAttributes(StringList& out, const UString& text, const char* tag, const char* attribute,
                       std::int32_t maxCount)
{
    const std::u16string& page = text.text();
    std::size_t from = 0;
    for (std::int32_t count = 0; count < maxCount; ++count) {
        const std::size_t hit = findIgnoringCase(page, tag, from, page.size());
        if (hit == std::u16string::npos)
            return;
        const std::size_t close = page.find(u'>', hit);
        if (close == std::u16string::npos)
            return;
        std::u16string value;
        if (attributeValue(value, page, attribute, hit + std::char_traits<char>::length(tag), close))
            out.append(ustringOf(std::move(value)));
        from = close + 1;
    }
}

void makeBaseURL(UString& out, const UString& address)
{
    std::u16string base = address.text();
    const std::size_t query = base.find(u'?');
    if (query != std::u16string::npos)
        base.erase(query);
    if (base.empty() || base.back() != u'/') {
        const std::size_t slash = base.rfind(u'/');
        if (slash != std::u16string::npos && slash >= 4 && base[slash - 2] != u':')
            base.erase(slash + 1);
    }
    if (base.empty() || base.back() != u'/')
        base += u'/';
    out = ustringOf(std::move(base));
}

void resolveLinks(StringList& links, const UString& base)
{
    if (base.isEmpty())
        return;
    for (std::int32_t i = 0; i < links.count(); ++i) {
        UString& link = *links.get(i);
        std::u16string text = link.text();
        if (startsWithIgnoringCase(text, "http://") || startsWithIgnoringCase(text, "https://"))
            continue;
        std::u16string b = base.text();
        if (text.starts_with(u"//")) {
            b = u"http:";
        } else if (text.starts_with(u"/")) {
            const std::size_t slash = b.find(u'/', 8);
            if (slash != std::u16string::npos)
                b.erase(slash);
        } else if (text.starts_with(u"../")) {
            if (!b.empty() && b.back() == u'/')
                b.pop_back();
            const std::size_t slash = b.rfind(u'/');
            if (slash != std::u16string::npos && slash >= 8)
                b.erase(slash);
            text.erase(0, 2);
        } else if (endsWithIgnoringCase(b, ".html") || endsWithIgnoringCase(b, ".htm")) {
            const std::size_t slash = b.rfind(u'/');
            if (slash != std::u16string::npos)
                b.erase(slash);
        }
        if ((b.empty() || b.back() != u'/') && !text.starts_with(u"/"))
            b += u'/';
        link = ustringOf(b + text);
    }
}

} // namespace pelrano
