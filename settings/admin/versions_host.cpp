#include "settings/admin/versions_host.h"

#include <arpa/inet.h>

#include "core/parsers/url_utils.h"
#include "core/text/app_hooks.h"
#include "settings/admin/setting_line.h"

namespace pelrano {

namespace {

bool isPort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int port = std::stoi(text);
    return port >= 1 && port <= 65535;
}

bool isHost(const std::string& host)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        unsigned char address[16];
        return ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), address) == 1;
    }
    return isValidHostName(host.c_str());
}

} // namespace

bool isValidVersionsHost(const std::string& text)
{
    const std::size_t bracket = text.rfind(']');
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket))
        return isHost(text);
    return isHost(text.substr(0, colon)) && isPort(text.substr(colon + 1));
}

UString readVersionsHost(const UString& settingsFolder)
{
    const std::string line = readSettingLine(settingsFolder, kVersionsHostFileName);
    if (line.empty())
        return UString();
    if (!isValidVersionsHost(line)) {
        logCoreLine(UString("VersionsHost: not a host name with an optional port; no version download"));
        return UString();
    }
    return UString(line.c_str());
}

} // namespace pelrano
