/*
 * Carries out the document's menu and button commands by their numbers. execute() either switches
 * the window's page or settles on a target, which open() passes to the environment's opener. Pages
 * on the maker's host go through makerPage(), which falls back to the README, while news and
 * banner links must first pass a check of their form. The environment's callbacks may be empty, so
 * they are tested before use.
 */
#include "app/document_commands.h"

#include <algorithm>
#include <fstream>

#include "core/system/version.h"

namespace pelrano {

namespace {
// The product's code on the maker's site.
constexpr const char* kProductCode = "pel";
} // namespace

DocumentCommands::DocumentCommands(Environment environment) : m_environment(std::move(environment))
{
    // Set in the body because the link is built from m_environment, which must be initialised by
    // then.
    m_helpLink = defaultHelpLink();
}

std::string DocumentCommands::defaultHelpLink() const
{
    std::string path = "/assistant/index.html?version=";
    path += kProgramVersion;
    path += "&app=";
    path += kProductCode;
    return makerPage(path);
}

// Does not go through makerPage(), so there is no README fallback here: the caller gets whatever
// onHost() returns.
std::string DocumentCommands::firewallHelpPage() const
{
    return m_environment.web.onHost("/help/firewall.html");
}

// An empty result from onHost() selects the README, and the query or anchor in `path` is then
// dropped with it.
std::string DocumentCommands::makerPage(const std::string& path) const
{
    const std::string page = m_environment.web.onHost(path);
    return page.empty() ? m_environment.readmePath : page;
}

void DocumentCommands::open(const std::string& target) const
{
    if (target.empty() || !m_environment.open)
        return;
    // A page that cannot be opened shows nothing more (the opener reports its own failure).
    (void)m_environment.open(target);
}

// Needs a single leading slash with something after it. "/help.html" passes; "/" alone does not,
// nor does "//host/page", which a browser would read as an address on another host.
bool DocumentCommands::isHostPagePath(const std::string& link)
{
    return link.size() > 1 && link[0] == '/' && link[1] != '/';
}

// `what` only names the link's origin in the log line. An empty link is ignored without a log
// entry.
void DocumentCommands::openWebLink(const std::string& link, const char* what) const
{
    if (link.empty())
        return;
    if (!isWebAddress(link)) {
        if (m_environment.logLine)
            m_environment.logLine(
                UString((std::string(what) + " not opened: not an http or https address").c_str()));
        return;
    }
    open(link);
}

void DocumentCommands::showDnssdHelp() const
{
    if (!m_environment.alert)
        return;
    const std::string osRelease = readOsRelease(m_environment.osReleasePath);
    DnssdSetupState state;
    // The two probes default differently when they are not set: the library counts as not loading,
    // the daemon as installed. With neither set, the help therefore asks for the library alone.
    state.libraryLoads = m_environment.dnssdLibraryLoads && m_environment.dnssdLibraryLoads();
    state.daemonInstalled = !m_environment.dnssdDaemonInstalled || m_environment.dnssdDaemonInstalled();
    const DnssdSetupHelp help = dnssdSetupHelp(osRelease, state);
    m_environment.alert(help.text, help.commands);
}

// The result says whether the number belongs to this handler, not whether something opened: an
// empty target or a refused link still returns true.
bool DocumentCommands::execute(std::int32_t command)
{
    const WebPages& web = m_environment.web;
    switch (command) {
    case kShowStatusPage:
    case kShowPrintersPage:
    case kShowPrintRemotelyPage:
        switchPage(m_environment.pages, command);
        return true;
    case kShowTransferPage:
        // The page is switched before the callback runs, since that callback works on the transfer
        // page as shown.
        switchPage(m_environment.pages, command);
        if (m_environment.afterTransferShown)
            m_environment.afterTransferShown();
        return true;
    case ServerWindTempl::kHelpCommand:
        open(m_helpLink);
        return true;
    case ServerWindTempl::kContactCommand:
        open(makerPage(std::string("/contact.html?app=") + kProductCode + "&v=" + kProgramVersion));
        return true;
    case ServerWindTempl::kRemoteHelpCommand:
        open(makerPage("/help.html#remotePrint"));
        return true;
    case ServerWindTempl::kTransferHelpCommand:
        open(makerPage("/help/help_index.html#txpcmac"));
        return true;
    case kDnsSdInstallCommand:
        if (web.dnsSdHelpPage.empty())
            showDnssdHelp();
        else
            open(web.dnsSdHelpPage);
        return true;
    case kNewsServiceCommand:
        open(web.newsServicePage);
        return true;
    case kProductPageCommand:
        open(web.productPage);
        return true;
    case kNewsLinkCommand:
        openWebLink(m_newsLink, "News link");
        return true;
    case kBannerLinkCommand:
        // The built-in banners name pages of the maker's web host by their path alone: there,
        // or the README without a web host.
        if (isHostPagePath(m_bannerLink))
            open(makerPage(m_bannerLink));
        else
            openWebLink(m_bannerLink, "Banner link");
        return true;
    default:
        return false;
    }
}

} // namespace pelrano
