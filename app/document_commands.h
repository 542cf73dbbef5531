#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/dnssd_help.h"
#include "app/server_wind_templ.h"
#include "core/text/ustring.h"
#include "settings/admin/web_pages.h"

namespace pelrano {

// The main document's own commands outside service mode (where the document drops every
// command before it gets here): the page commands and the commands that open web pages.
//
//   5015-5018  the page of the command to the front (then, for 5018, afterTransferShown)
//   1002       the help link (the assistant page, or what the firewall check put there)
//   5007       the contact page; 5011 and 5012 the help pages of the print-remotely and
//              transfer pages: on the maker's web host, or the installed README without one
//   5005       the DNS-SD help page when one is set; without one, an alert of what is missing on this
//              system (dnssdSetupHelp: the packages to install, the service to start)
//   5009, 5019 the news-service page and the product page, when set
//   5010, 5020 the news item's and the banner's link, only when it is an http or https address
//              (any other is logged, never opened; an empty one does nothing); a banner's link
//              that is a path ("/apps/print.html", as the built-in banners have) is that page
//              on the maker's web host, or the installed README without one
//
// Main thread.
class DocumentCommands {
public:
    static constexpr std::int32_t kDnsSdInstallCommand = 5005;
    static constexpr std::int32_t kNewsServiceCommand = 5009;
    static constexpr std::int32_t kNewsLinkCommand = 5010;
    static constexpr std::int32_t kProductPageCommand = 5019;
    static constexpr std::int32_t kBannerLinkCommand = 5020;

    struct Environment {
        // The window's pages; the page commands change nothing without them.
        MainWindowPages pages;
        WebPages web;
        // The installed README (a local file), opened for help and contact without a web host.
        std::string readmePath;
        // Opens an address or a local file (shellOpen); answers whether it started.
        std::function<bool(const std::string&)> open;
        std::function<void(const UString&)> logLine;
        // The transfer page's further work once it was brought to the front.
        std::function<void()> afterTransferShown;
        // Shows a text to the user with commands to run below it, in a field from which they
        // are copied whole (an alert); empty: nothing is shown.
        std::function<void(const UString& text, const std::string& commands)> alert;
        // Whether the DNS-SD library loads (loadDnssd); empty: it does not.
        std::function<bool()> dnssdLibraryLoads;
        // Whether the Avahi service is installed (avahiDaemonInstalled); empty: it is.
        std::function<bool()> dnssdDaemonInstalled;
        // The system's description (os-release), read when the DNS-SD help is shown.
        std::string osReleasePath = kOsReleasePath;
    };

    explicit DocumentCommands(Environment environment);

    // Carries out a command of the table above: true; any other command: false.
    bool execute(std::int32_t command);

    // The assistant page on the maker's host ("/assistant/index.html?version=<v>&app=pel"), or
    // the README.
    std::string defaultHelpLink() const;
    // The firewall help page on the maker's host ("/help/firewall.html"); empty without a host.
    std::string firewallHelpPage() const;
    void setHelpLink(std::string link) { m_helpLink = std::move(link); }
    const std::string& helpLink() const { return m_helpLink; }
    void setNewsLink(std::string link) { m_newsLink = std::move(link); }
    void setBannerLink(std::string link) { m_bannerLink = std::move(link); }
    void setPages(const MainWindowPages& pages) { m_environment.pages = pages; }

    // A path from the root of a host ("/x", not "//x"): a banner's link to a page of the
    // maker's web host.
    static bool isHostPagePath(const std::string& link);

private:
    // The page on the maker's host, or the README without a host.
    std::string makerPage(const std::string& path) const;
    void open(const std::string& target) const;
    void openWebLink(const std::string& link, const char* what) const;
    void showDnssdHelp() const;

    Environment m_environment;
    std::string m_helpLink;
    std::string m_newsLink;
    std::string m_bannerLink;
};

} // namespace pelrano
