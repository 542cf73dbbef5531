#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/text/ustring.h"
#include "core/threads/life_token.h"
#include "platform/event_loop.h"
#include "platform/firewall_probe.h"

namespace pelrano {

// The main document's firewall check: once per run, would the firewall keep the phone and tablet
// apps from the server's port? It logs what the firewall probe reports (and, on the desktop, the
// firewall and antivirus products), and warns in the main window's message pane when the
// firewall is on and neither the port nor the program's service is let in.
//
// Log lines, in order: "Checking firewall"; one entry of "\r\nfirewallEnabled=", ...,
// "\r\nappExceptionEnabled=" each with "true" or "false" (or "Error in firewallStatus <n>",
// n the probe's errno negated, and no warning: an unknown state never warns); the warning;
// "Running as service. Skipping FW/AV app check." in service mode, else "Checking FW/AV apps"
// and one entry "\r\nfirewallProduct=<text>\r\nantivirusProduct=<text>" (with
// "\r\nfwavProdResult=<n>" when the product query answered n, not 0; an empty firewall text of
// an enabled firewall reads "<system?>"); "Completed firewall". A failure raised on the way
// ends the check with "Error checking firewall:<code>".
//
// Main thread, but for the probes of checkFirewallAside, which run on a worker thread of their
// own (and read nothing else of the environment).
class FirewallCheck {
public:
    static constexpr const char* kWarning =
        "Your firewall appears to be blocking incoming connections.\r\nCheck the help page at:\r\n";
    // The README's section that says how to let the phones through a firewall.
    static constexpr const char* kReadmeSection = "Firewall";
    // The window is kept shown when the last app contact is more than this long ago.
    static constexpr double kKeepShownAfterSeconds = 604800.0;

    struct Environment {
        // getFirewallStatus for the server's port, and getSecurityProducts (desktop only).
        std::function<SystemResult(std::uint16_t port, FirewallStatus& status)> probeStatus;
        std::function<int(std::string& firewall, std::string& antivirus)> probeProducts;
        std::function<std::uint16_t()> serverPort;
        // The time of the last app request (absolute seconds, 0 for none), and now.
        std::function<double()> lastAppContact;
        std::function<double()> now;
        std::function<void(const UString& line)> logLine;
        // Replaces the message pane's whole text by the warning and shows the pane.
        std::function<void(const UString& text)> showWarning;
        // Makes the help command open this address.
        std::function<void(const std::string& link)> setHelpLink;
        // The firewall help page, named by the warning; the help link gets it with "#linux".
        std::string helpPage;
        // Without a help page: the installed README, whose section kReadmeSection the warning
        // names and the help link opens. Both empty: the warning names no address and the help
        // link stays.
        std::string readmePath;
        bool serviceMode = false;
    };

    explicit FirewallCheck(Environment environment);
    // Waits for the probes of checkFirewallAside when they still run (each within its time-out).
    ~FirewallCheck();
    FirewallCheck(const FirewallCheck&) = delete;
    FirewallCheck& operator=(const FirewallCheck&) = delete;

    // The check, the first time it is called; later calls do nothing and log nothing.
    void checkFirewall();
    // The same without waiting for the probes: they run on a worker thread, and a task given to
    // `post` then writes the check's lines, all together in their order, and warns, on the
    // loop thread. A checkFirewall meanwhile does nothing, as after any first call.
    void checkFirewallAside(EventLoop::Poster post);
    // Set by a warning while no app made a request for kKeepShownAfterSeconds: the main window
    // then comes up maximised and on top once the server started.
    bool keepWindowShown() const { return m_keepWindowShown; }
    // The help page's address with its anchor for this system, else the README's path.
    std::string helpLink() const;

private:
    // What the probes answered: the status probe's result and status, the product probe's (not
    // asked in service mode) and texts, and the code of a failure either raised, which ends the
    // check there.
    struct Findings {
        SystemResult statusResult;
        FirewallStatus status;
        bool productsAsked = false;
        int productsResult = 0;
        std::string firewall;
        std::string antivirus;
        std::optional<int> failure;
    };

    // Runs the probes; raises nothing. Any thread.
    Findings probe(std::uint16_t port) const;
    // Logs the findings and warns as the check does.
    void report(const Findings& findings);
    void reportLines(const Findings& findings);
    void showFirewallWarning();

    Environment m_environment;
    bool m_checked = false;
    bool m_keepWindowShown = false;
    std::thread m_probes;
    // Tells a posted report whether the check is still there.
    LifeToken m_life;
};

} // namespace pelrano
