#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/text/ustring.h"
#include "platform/endpoint.h"
#include "platform/event_loop.h"
#include "platform/firewall_probe.h"

namespace pelrano {

class CException;

// The main document's firewall check: once per run, would the firewall keep the phone and tablet
// apps from the server's port? It logs what the firewall probe reports (and, on the desktop, the
// firewall and antivirus products), and warns in the main window's message pane when the
// firewall is on and neither the port nor the program's service is let in.
//
// Log lines, in order: "Checking firewall"; one entry of "\r\nfirewallEnabled=", ...,
// "\r\nappExceptionEnabled=" each with "true" or "false" (or "Error in firewallStatus <n>",
// n the probe's negative errno, and no warning: an unknown state never warns); the warning;
// "Running as service. Skipping FW/AV app check." in service mode, else "Checking FW/AV apps"
// and one entry "\r\nfirewallProduct=<text>\r\nantivirusProduct=<text>" (with
// "\r\nfwavProdResult=<n>" when the product query answered n, not 0; an empty firewall text of
// an enabled firewall reads "<system?>"); "Completed firewall". A failure raised on the way
// ends the check with "Error checking firewall:<code>".
//
// With a loop (the service, which checks while it starts) the status probe runs on a thread of
// its own and the lines after "Checking firewall" come from a later step of the loop, so the
// start does not wait for the firewall's answer; without one the whole check runs in the call.
//
// Main thread (the loop's thread).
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
        std::function<int(std::uint16_t port, FirewallStatus& status)> probeStatus;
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
        // Given: the status probe runs off this loop (see above). probeStatus must then be safe
        // on another thread.
        EventLoop* loop = nullptr;
    };

    explicit FirewallCheck(Environment environment);
    // Waits for a probe still running (it ends within its own time-out); what it finds is then
    // dropped.
    ~FirewallCheck();
    FirewallCheck(const FirewallCheck&) = delete;
    FirewallCheck& operator=(const FirewallCheck&) = delete;

    // The check, the first time it is called; later calls do nothing and log nothing.
    void checkFirewall();
    // Set by a warning while no app made a request for kKeepShownAfterSeconds: the main window
    // then comes up maximised and on top once the server started.
    bool keepWindowShown() const { return m_keepWindowShown; }
    // The help page's address with its anchor for this system, else the README's path.
    std::string helpLink() const;

private:
    // What the status probe found, or how it failed.
    struct Probe {
        FirewallStatus status;
        int result = 0;
        std::exception_ptr failure;
    };
    static Probe probe(const std::function<int(std::uint16_t, FirewallStatus&)>& probeStatus,
                       std::uint16_t port);
    void startProbe(std::uint16_t port);
    void finishCheck(const Probe& probe);
    void logFailure(const CException& failure);
    void showFirewallWarning();

    Environment m_environment;
    bool m_checked = false;
    bool m_keepWindowShown = false;
    // The probe's answer comes to this endpoint; declared before the thread, which is joined
    // first.
    std::unique_ptr<Endpoint> m_endpoint;
    std::thread m_probe;
};

} // namespace pelrano
