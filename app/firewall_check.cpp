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

FirewallCheck::~FirewallCheck()
{
    if (m_probes.joinable())
        m_probes.join();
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
    report(probe(m_environment.serverPort()));
}

void FirewallCheck::checkFirewallAside(EventLoop::Poster post)
{
    if (m_checked)
        return;
    m_checked = true;
    m_probes =
        std::thread([this, life = m_life.watch(), post = std::move(post), port = m_environment.serverPort()] {
            auto findings = std::make_shared<Findings>(probe(port));
            post([this, life, findings] {
                if (life.alive())
                    report(*findings);
            });
        });
}

FirewallCheck::Findings FirewallCheck::probe(std::uint16_t port) const
{
    Findings findings;
    try {
        findings.statusResult = m_environment.probeStatus(port, findings.status);
        if (!m_environment.serviceMode) {
            findings.productsAsked = true;
            findings.productsResult = m_environment.probeProducts(findings.firewall, findings.antivirus);
        }
    } catch (const CException& failure) {
        findings.failure = failure.code;
    }
    return findings;
}

void FirewallCheck::report(const Findings& findings)
{
    if (m_probes.joinable())
        m_probes.join();
    try {
        reportLines(findings);
    } catch (const CException& failure) {
        m_environment.logLine(UString(("Error checking firewall:" + std::to_string(failure.code)).c_str()));
    }
}

void FirewallCheck::reportLines(const Findings& findings)
{
    const auto failed = [this](int code) {
        m_environment.logLine(UString(("Error checking firewall:" + std::to_string(code)).c_str()));
    };
    m_environment.logLine("Checking firewall");
    // A failure of the status probe leaves no finding to log.
    if (findings.failure && !findings.productsAsked) {
        failed(*findings.failure);
        return;
    }
    const FirewallStatus& status = findings.status;
    if (findings.statusResult.ok()) {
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
        m_environment.logLine(
            UString(("Error in firewallStatus " + std::to_string(-findings.statusResult.error())).c_str()));
    }
    if (m_environment.serviceMode) {
        m_environment.logLine("Running as service. Skipping FW/AV app check.");
    } else {
        m_environment.logLine("Checking FW/AV apps");
        if (findings.failure) {
            failed(*findings.failure);
            return;
        }
        std::string firewall = findings.firewall;
        // What the probe left: only a firewall it found on before a failure counts.
        if (firewall.empty() && status.firewallEnabled != 0)
            firewall = "<system?>";
        std::string entry = "\r\nfirewallProduct=" + firewall + "\r\nantivirusProduct=" + findings.antivirus;
        if (findings.productsResult != 0)
            entry += "\r\nfwavProdResult=" + std::to_string(findings.productsResult);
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
