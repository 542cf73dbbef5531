#pragma once

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "net/accounts/network_server_status_ui.h"
#include "net/protocol/protocol_job_manager.h"

namespace pelrano::test {

// A status sink that records what it was told, as "busy:1", "status:<text>" and
// "error:<detail>:<text>" in order, and keeps the last error's log.
class RecordingStatusUI : public ProtocolAccountManagerStatusUI {
public:
    explicit RecordingStatusUI(std::vector<std::string>& events) : m_events(events) {}
    void setBusy(bool busy) override { m_events.push_back(busy ? "busy:1" : "busy:0"); }
    void showStatus(const UString& text) override { m_events.push_back("status:" + utf8Of(text)); }
    void showError(const UString& text, const UString& detail, DataBuffer& log) override
    {
        m_events.push_back("error:" + utf8Of(detail) + ":" + utf8Of(text));
        lastLog = bytesOfLog(log);
    }
    static std::string bytesOfLog(DataBuffer& log);
    static inline std::string lastLog;

private:
    std::vector<std::string>& m_events;
};

// The alerts the program's alert hook received while the object lived.
class RecordedAlerts {
public:
    RecordedAlerts();
    ~RecordedAlerts();
    RecordedAlerts(const RecordedAlerts&) = delete;
    RecordedAlerts& operator=(const RecordedAlerts&) = delete;
    static std::vector<std::string>& texts();
};

} // namespace pelrano::test
