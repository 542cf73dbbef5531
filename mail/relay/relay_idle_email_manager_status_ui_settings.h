#pragma once

#include "net/accounts/network_server_status_ui.h"

namespace pelrano {

class Logger;

// The status sink of the relay mail watcher (relay_email_account_idler.h): the watcher runs
// unseen, so busy marks and status texts are dropped; an error (reached only when its account
// manager is not quiet) writes "Proxy Idler error", a line feed and the run's protocol log to the
// program's log as one entry. The logger is not owned and must outlive the sink. Main thread.
class ProxyIdleEmailManagerStatusUISettings : public ProtocolAccountManagerStatusUI {
public:
    explicit ProxyIdleEmailManagerStatusUISettings(Logger& applicationLog) : m_applicationLog(applicationLog)
    {
    }

    void setBusy(bool /*busy*/) override {}
    void showStatus(const UString& /*text*/) override {}
    void showError(const UString& text, const UString& detail, DataBuffer& log) override;

private:
    Logger& m_applicationLog;
};

} // namespace pelrano
