#pragma once

#include <cstdint>

#include "core/text/core_class.h"
#include "core/text/ustring.h"

namespace pelrano {

class CTextPane;
class DataBuffer;
class Logger;

// Where an account manager (protocol_account_manager.h) shows its work: progress, a busy mark,
// status texts and errors. The progress calls switch the shown mode once (sending, receiving)
// and show that mode's text when it has one. Main thread.
class NetworkServerStatusUI : public CoreClass {
public:
    enum Mode : std::uint8_t { kModeNone = 0, kModeSending = 1, kModeReceiving = 2 };

    NetworkServerStatusUI() = default;
    NetworkServerStatusUI(const NetworkServerStatusUI&) = delete;
    NetworkServerStatusUI& operator=(const NetworkServerStatusUI&) = delete;

    virtual void setMode(std::uint8_t mode) { m_mode = mode; }
    // showSending with done / total.
    virtual void writeProgress(std::int64_t done, std::int64_t total);
    // Enters the sending mode (showing its text) when in another one.
    virtual void showSending(float fraction);
    virtual void readProgress(std::int64_t done, std::int64_t total);
    virtual void showReceiving(float fraction);
    // Shown at once while receiving.
    virtual void setReceivingText(const UString& text);
    // Shown when the sending mode is next entered (also while it is the mode: at once).
    void setSendingText(const UString& text);
    const UString& sendingText() const { return m_sendingText; }
    const UString& receivingText() const { return m_receivingText; }
    virtual void setBusy(bool busy) = 0;
    virtual void showStatus(const UString& text) = 0;
    // `log` is the protocol log of the run (the talker's lines, secrets already masked).
    virtual void showError(const UString& text, const UString& detail, DataBuffer& log) = 0;

    std::uint8_t mode() const { return m_mode; }

protected:
    UString m_receivingText;
    UString m_sendingText;

private:
    std::uint8_t m_mode = kModeNone;
};

class ProtocolAccountManagerStatusUI : public NetworkServerStatusUI {};

// The account status line of the settings dialog: a static text pane shown while busy, the
// status in it, errors as a deferred alert with the protocol log written to the program's log
// (as one entry). The pane is not owned and must outlive the sink; the sink hides it when it
// goes. Main thread.
class EmailAccountManagerStatusUISettings : public ProtocolAccountManagerStatusUI {
public:
    EmailAccountManagerStatusUISettings(CTextPane& statusField, Logger& applicationLog)
        : m_statusField(statusField), m_applicationLog(applicationLog)
    {
    }
    ~EmailAccountManagerStatusUISettings() override;

    void setBusy(bool busy) override;
    void showStatus(const UString& text) override;
    void showError(const UString& text, const UString& detail, DataBuffer& log) override;

private:
    CTextPane& m_statusField;
    Logger& m_applicationLog;
};

} // namespace pelrano
