// The system's HTTP proxy, as the desktop sets it for every program: the environment variables
// http_proxy and HTTP_PROXY.

#include <cstdlib>

#include "settings/preferences.h"

namespace pelrano {

namespace {

// The port rule of the proxy setting: leading blanks, one sign, then decimal digits up to the
// first other character; 0 when no digit is read. Large values are capped instead of
// overflowing.
int readPort(const std::u16string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if (value < 1000000)
            value = value * 10 + (text[i] - u'0');
    return static_cast<int>(negative ? -value : value);
}

} // namespace

int parseProxySetting(const UString& setting, UString& host, int& port)
{
    std::u16string text = setting.text();
    if (text.empty())
        return 0;
    // A URL names scheme, user info and path around host and port; only "host:port" is kept,
    // so the user's proxy password never travels further.
    if (const std::size_t scheme = text.find(u"://"); scheme != std::u16string::npos)
        text.erase(0, scheme + 3);
    if (const std::size_t path = text.find(u'/'); path != std::u16string::npos)
        text.erase(path);
    if (const std::size_t at = text.rfind(u'@'); at != std::u16string::npos)
        text.erase(0, at + 1);
    if (text.empty())
        return 0;

    std::u16string hostText;
    std::u16string rest;
    if (text.front() == u'[' && text.find(u']') != std::u16string::npos) {
        // An IPv6 address in brackets: its colons are not the port's.
        const std::size_t close = text.find(u']');
        hostText = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() == u':')
            rest.erase(0, 1);
        else
            rest.clear();
    } else {
        const std::size_t colon = text.find(u':');
        hostText = text.substr(0, colon);
        if (colon != std::u16string::npos)
            rest = text.substr(colon + 1);
    }
    const std::size_t second = rest.find(u':');
    if (second != std::u16string::npos)
        rest.erase(second);
    host.assignWide(hostText.c_str(), static_cast<std::int64_t>(hostText.size()));
    port = readPort(rest);
    return 1;
}

int Preferences::getSystemProxy(UString& host, int& port)
{
    for (const char* name : {"http_proxy", "HTTP_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return parseProxySetting(UString(value), host, port);
    }
    return 0;
}

} // namespace pelrano
