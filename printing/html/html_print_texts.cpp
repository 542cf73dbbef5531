#include "printing/html/html_print_texts.h"

#include <charconv>
#include <string_view>

namespace pelrano {

namespace {

bool startsWithText(const std::u16string& text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

std::string millimetres(double value)
{
    char buffer[32];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return error == std::errc() ? std::string(buffer, end) + "mm" : std::string();
}

} // namespace

HtmlRoute htmlRouteFor(const UString& format, const UString& fileName)
{
    if (format.text() == u"URL")
        return HtmlRoute::webAddress;
    if (format.text() == u"DOC" && fileName.endsWithIgnoreCase(".mime"))
        return HtmlRoute::mail;
    if (format.text() == u"DOC" && fileName.endsWithIgnoreCase(".eml"))
        return HtmlRoute::mailHeaders;
    if (format.text() == u"HTMLDOC")
        return HtmlRoute::htmlDocument;
    return HtmlRoute::htmlText;
}

UString fullWebAddress(const UString& address)
{
    UString full;
    if (!startsWithText(address.text(), u"http:") && !startsWithText(address.text(), u"https:"))
        full = "http://";
    full += address;
    full.replaceAll("\"", "%22", false);
    return full;
}

bool isPdfAddress(const UString& address)
{
    return address.endsWithIgnoreCase(".pdf");
}

UString webAddressForLog(const UString& address)
{
    std::u16string text = address.text();
    const std::size_t end = text.find_first_of(u"?#");
    if (end != std::u16string::npos)
        text.erase(end);
    const std::size_t scheme = text.find(u"://");
    const std::size_t hostStart = scheme == std::u16string::npos ? 0 : scheme + 3;
    std::size_t hostEnd = text.find(u'/', hostStart);
    if (hostEnd == std::u16string::npos)
        hostEnd = text.size();
    const std::size_t at = text.rfind(u'@', hostEnd == 0 ? 0 : hostEnd - 1);
    if (at != std::u16string::npos && at >= hostStart && at < hostEnd)
        text.erase(hostStart, at + 1 - hostStart);
    UString out;
    out.assignWide(text.data(), static_cast<std::int64_t>(text.size()));
    return out;
}

std::string withPageSize(const std::string& html, double widthMm, double lengthMm)
{
    if (widthMm <= 0 || lengthMm <= 0)
        return html;
    const std::string_view bytes(html);
    if (bytes.substr(0, 2) == "\xff\xfe" || bytes.substr(0, 2) == "\xfe\xff")
        return html;
    std::size_t at = bytes.substr(0, 3) == "\xef\xbb\xbf" ? 3 : 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' ||
                                 bytes[at] == '\n' || bytes[at] == '\f'))
        ++at;
    constexpr std::string_view kDoctype = "<!doctype";
    if (bytes.size() - at >= kDoctype.size()) {
        bool doctype = true;
        for (std::size_t i = 0; i < kDoctype.size() && doctype; ++i) {
            const char c = bytes[at + i];
            doctype = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == kDoctype[i];
        }
        const std::size_t close = doctype ? bytes.find('>', at) : std::string_view::npos;
        if (close != std::string_view::npos)
            at = close + 1;
    }
    const std::string style =
        "<style>@page{size:" + millimetres(widthMm) + " " + millimetres(lengthMm) + "}</style>";
    std::string out(html);
    out.insert(at, style);
    return out;
}

} // namespace pelrano
