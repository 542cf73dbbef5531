#include "app/news/news_text.h"

#include <vector>

#include "core/parsers/xml_text.h"
#include "settings/admin/web_pages.h"

namespace pelrano {

namespace {

bool isNewsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The value of href="..." (or '...') in a tag, empty without one.
std::string hrefOf(const std::string& tag)
{
    const std::string lower = lowerAscii(tag);
    const std::size_t at = lower.find("href=");
    if (at == std::string::npos || at + 5 >= tag.size())
        return {};
    const char quote = tag[at + 5];
    if (quote != '"' && quote != '\'')
        return {};
    const std::size_t end = tag.find(quote, at + 6);
    return end == std::string::npos ? std::string() : tag.substr(at + 6, end - at - 6);
}

// The http and https addresses written in a plain text, in order.
void addressesIn(const std::string& text, std::vector<std::string>& out)
{
    const std::string lower = lowerAscii(text);
    std::size_t at = 0;
    while ((at = lower.find("http", at)) != std::string::npos) {
        if (lower.compare(at, 7, "http://") != 0 && lower.compare(at, 8, "https://") != 0) {
            at += 4;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ' && text[end] != '"' &&
               text[end] != '<')
            ++end;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
}

} // namespace

NewsText newsTextOf(const UString& html)
{
    const std::u16string source(html.wideChars(), static_cast<std::size_t>(html.length()));
    std::u16string plain;
    std::vector<std::string> links;
    for (std::size_t at = 0; at < source.size();) {
        if (source[at] != u'<') {
            plain.push_back(source[at++]);
            continue;
        }
        const std::size_t close = source.find(u'>', at);
        if (close == std::u16string::npos)
            break;
        UString tag;
        tag += source.substr(at, close - at + 1).c_str();
        const std::string tagText = utf8Of(tag);
        if (std::string href = hrefOf(tagText); !href.empty())
            links.push_back(href);
        plain.push_back(u' ');
        at = close + 1;
    }
    UString named;
    named += plain.c_str();
    named.replaceAll("&nbsp;", " ", false);
    named.replaceAll("&apos;", "'", false);
    UString decoded;
    xmlDecodeText(named, decoded);

    NewsText out;
    std::u16string collapsed;
    const std::u16string text(decoded.wideChars(), static_cast<std::size_t>(decoded.length()));
    for (char16_t c : text) {
        if (isNewsSpace(c)) {
            if (!collapsed.empty() && collapsed.back() != u' ')
                collapsed.push_back(u' ');
        } else {
            collapsed.push_back(c);
        }
    }
    while (!collapsed.empty() && collapsed.back() == u' ')
        collapsed.pop_back();
    out.text += collapsed.c_str();
    if (links.empty())
        addressesIn(utf8Of(out.text), links);
    for (const std::string& link : links) {
        if (!isWebAddress(link))
            continue;
        if (out.link.empty())
            out.link = link;
        if (lowerAscii(link).find("twitter") == std::string::npos) {
            out.link = link;
            break;
        }
    }
    return out;
}

} // namespace pelrano
