#pragma once

#include <string>

#include "core/text/ustring.h"

namespace pelrano {

// The maker's web pages that the main window's commands open. Each is set in a file of the
// settings folder, read like "VersionsHost" (its first line, blanks trimmed):
// - "WebHost": the maker's web host, a host name or address with an optional ":" and port;
//   the pages' fixed paths are appended to "https://" and the host. Without it nothing is
//   fetched from the maker, and the help and contact commands open the installed README.
// - "NewsServicePage", "ProductPage", "DnsSdHelpPage": whole http or https addresses of the
//   maker's page on the news service, of its phone app's product page and of the page from
//   which the DNS-SD software is installed.
// Every one is empty by default; a text that is not valid is logged once and counts as empty.
struct WebPages {
    static constexpr const char* kWebHostFileName = "WebHost";
    static constexpr const char* kNewsServicePageFileName = "NewsServicePage";
    static constexpr const char* kProductPageFileName = "ProductPage";
    static constexpr const char* kDnsSdHelpPageFileName = "DnsSdHelpPage";

    UString host;
    std::string newsServicePage;
    std::string productPage;
    std::string dnsSdHelpPage;

    // "https://" + host + path, or empty without a host.
    std::string onHost(const std::string& path) const;
};

// " For more help, go to " and the address, or nothing without one: a text that sends the reader
// to a help page names it only when the administrator set the maker's web host.
std::string moreHelpSentence(const std::string& address);

// The pages set in the settings folder. Raises nothing.
WebPages readWebPages(const UString& settingsFolder);

// True for an address that starts with "http://" or "https://" (any case), has something after
// it and holds no blank or control character.
bool isWebAddress(const std::string& address);

} // namespace pelrano
