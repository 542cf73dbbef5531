#include "settings/admin/web_pages.h"

#include <cctype>

#include "core/text/app_hooks.h"
#include "settings/admin/setting_line.h"
#include "settings/admin/versions_host.h"

namespace pelrano {

namespace {

bool hasWebPrefix(const std::string& text, const char* prefix)
{
    for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

std::string readPage(const UString& settingsFolder, const char* fileName)
{
    std::string page = readSettingLine(settingsFolder, fileName);
    if (!page.empty() && !isWebAddress(page)) {
        logCoreLine(UString((std::string(fileName) + ": not an http or https address; not used").c_str()));
        page.clear();
    }
    return page;
}

} // namespace

std::string WebPages::onHost(const std::string& path) const
{
    if (host.isEmpty())
        return {};
    return "https://" + utf8Of(host) + path;
}

std::string moreHelpSentence(const std::string& address)
{
    if (address.empty())
        return {};
    return " For more help, go to " + address;
}

bool isWebAddress(const std::string& address)
{
    std::size_t start = 0;
    if (hasWebPrefix(address, "https://"))
        start = 8;
    else if (hasWebPrefix(address, "http://"))
        start = 7;
    else
        return false;
    if (address.size() <= start)
        return false;
    for (const char c : address) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

WebPages readWebPages(const UString& settingsFolder)
{
    WebPages pages;
    const std::string host = readSettingLine(settingsFolder, WebPages::kWebHostFileName);
    if (!host.empty()) {
        if (isValidVersionsHost(host))
            pages.host = UString(host.c_str());
        else
            logCoreLine(
                UString("WebHost: not a host name with an optional port; the maker's pages are not used"));
    }
    pages.newsServicePage = readPage(settingsFolder, WebPages::kNewsServicePageFileName);
    pages.productPage = readPage(settingsFolder, WebPages::kProductPageFileName);
    pages.dnsSdHelpPage = readPage(settingsFolder, WebPages::kDnsSdHelpPageFileName);
    return pages;
}

} // namespace pelrano
