#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/text/ustring.h"
#include "mail/relay/remote_print_display.h"

namespace pelrano {

class CloudRelayActions;
class EventLoop;
class Logger;
class Preferences;
class ProxyPrintServerManager;
struct RequestServices;

// The program's one relay manager and what it reaches of the main window. The settings object
// lives below the mail layer, so the program owns the manager here (made after the print server
// it hands jobs to) and gives it to the idle task (idle), the check-now command (checkNow) and
// the settings dialog (stop, resetCheckTimer).
//
// The cloud relay's protocol is made for kind-40 accounts while this object lives; its scan job
// runs the relay's print requests through the program's request services.
//
// The remote-printing status line is kept here (statusText) for the main window, which is told
// of a change through showStatus; nothing is shown in service mode. Main thread.
class ProgramRelays : public RemotePrintDisplay {
public:
    struct Environment {
        EventLoop* loop = nullptr;
        Preferences* settings = nullptr;
        Logger* logger = nullptr;
        bool serviceMode = false;
        // Whether the desktop instance shows the installed service's panel.
        std::function<bool()> servicePanelShown;
        // The main window's remote-printing status line and controls. May be empty.
        std::function<void(const UString& text)> showStatus;
        std::function<void()> refreshPane;
        // Saves the settings file.
        std::function<void()> saveSettings;
        // What the relays' scans hand their print requests to; null: nothing is printed from them.
        RequestServices* requests = nullptr;
        // The cloud relay service's alerts and its requests for an update check. May be empty.
        std::function<void(const UString& text)> showAlert;
        std::function<void()> requestUpdateCheck;
    };

    explicit ProgramRelays(Environment environment);
    ~ProgramRelays() override;
    ProgramRelays(const ProgramRelays&) = delete;
    ProgramRelays& operator=(const ProgramRelays&) = delete;

    ProxyPrintServerManager& manager() { return *m_manager; }
    const UString& statusText() const { return m_statusText; }

    void setRemotePrintStatus(const UString& text) override;
    void setRemotePrintBusy(bool /*busy*/) override {}
    void refreshRemotePrintPane() override;
    bool isServicePanelShown() override;

private:
    Environment m_environment;
    UString m_statusText;
    std::unique_ptr<ProxyPrintServerManager> m_manager;
    // What the cloud relay service's replies act on; its protocol is registered for kind 40 while
    // this object lives.
    std::unique_ptr<CloudRelayActions> m_cloudActions;
};

} // namespace pelrano
