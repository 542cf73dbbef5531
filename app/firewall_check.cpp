#include "app/firewall_check.h"

#include "core/errors/c_exception.h"

namespace pelrano {

namespace {

const char* flagText(int flag)
{
    return flag != 0 ? "true" : "false";
}

} // namespace

FirewallCheck::FirewallCheck(Environment environment) : m_environment(std::move(environment))
{
}

std::string FirewallCheck::helpLink() const
{
    return m_environment.helpPage.empty() ? m_environment.readmePath : m_environment.helpPage + "#linux";
}

void FirewallCheck::checkFirewall()
{
    if (m_checked)
        return;
    // Set before anything can fail: a failed check is not tried again in this run.
    m_checked = true;
    try {
        runCheck();
    } catch (const CException& failure) {
        m_environment.logLine(UString(("Error checking firewall:" + std::to_string(failure.code)).c_str()));
    }
}

void FirewallCheck::runCheck()
{
    m_environment.logLine("Checking firewall");
    FirewallStatus status;
    const int result = m_environment.probeStatus(m_environment.serverPort(), status);
    if (result == 0) {
        std::string flags;
        flags += std::string("\r\nfirewallEnabled=") + flagText(status.firewallEnabled);
        flags += std::string("\r\nexceptionsDisabled=") + flagText(status.exceptionsDisabled);
        flags += std::string("\r\nportEnabled=") + flagText(status.portEnabled);
        flags += std::string("\r\nappIsException=") + flagText(status.appIsException);
        flags += std::string("\r\nappExceptionEnabled=") + flagText(status.appExceptionEnabled);
        m_environment.logLine(UString(flags.c_str()));
        // Panic mode and a listed but disabled service are logged only.
        if (status.firewallEnabled != 0 && status.portEnabled == 0 && status.appExceptionEnabled == 0)
            showFirewallWarning();
    } else {
        m_environment.logLine(UString(("Error in firewallStatus " + std::to_string(result)).c_str()));
    }
    if (m_environment.serviceMode) {
        m_environment.logLine("Running as service. Skipping FW/AV app check.");
    } else {
        m_environment.logLine("Checking FW/AV apps");
        std::string firewall;
        std::string antivirus;
        const int products = m_environment.probeProducts(firewall, antivirus);
        // What the probe left: only a firewall it found on before a failure counts.
        if (firewall.empty() && status.firewallEnabled != 0)
            firewall = "<system?>";
        std::string entry = "\r\nfirewallProduct=" + firewall + "\r\nantivirusProduct=" + antivirus;
        if (products != 0)
            entry += "\r\nfwavProdResult=" + std::to_string(products);
        m_environment.logLine(UString(entry.c_str(), static_cast<std::int64_t>(entry.size())));
    }
    m_environment.logLine("Completed firewall");
}

void FirewallCheck::showFirewallWarning()
{
    std::string warning = kWarning + m_environment.helpPage;
    if (m_environment.helpPage.empty() && !m_environment.readmePath.empty())
        warning += m_environment.readmePath + " (section \"" + kReadmeSection + "\")";
    const UString text(warning.c_str(), static_cast<std::int64_t>(warning.size()));
    m_environment.logLine(text);
    m_environment.showWarning(text);
    if (const std::string link = helpLink(); !link.empty())
        m_environment.setHelpLink(link);
    // A stored time of 0 always passes; one in the future (the clock set back) never does.
    if (m_environment.now() - m_environment.lastAppContact() > kKeepShownAfterSeconds)
        m_keepWindowShown = true;
}

} // namespace pelrano
