#pragma once

#include <cstdint>

#include "core/text/core_class.h"
#include "core/text/ustring.h"

namespace pelrano {

class DataBuffer;

// The status display of a network client: the phase texts for sending and receiving, the mode
// (0 none, 1 sending, 2 receiving) and what a subclass shows of them. Entering a mode shows its
// text once (when not empty); progress values go to showSending and showReceiving. Main thread.
class NetworkServerStatusUI : public CoreClass {
public:
    static constexpr std::uint8_t kModeNone = 0;
    static constexpr std::uint8_t kModeSending = 1;
    static constexpr std::uint8_t kModeReceiving = 2;

    NetworkServerStatusUI() = default;
    ~NetworkServerStatusUI() override = default;
    NetworkServerStatusUI(const NetworkServerStatusUI&) = delete;
    NetworkServerStatusUI& operator=(const NetworkServerStatusUI&) = delete;

    virtual void setMode(std::uint8_t mode) { m_mode = mode; }
    std::uint8_t getMode() const { return m_mode; }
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
    const UString& getSendingText() const { return m_sendingText; }
    const UString& getReceivingText() const { return m_receivingText; }

    virtual void setActive(bool active) = 0;
    virtual void showText(const UString& text) = 0;
    virtual void showError(const UString& text, const UString& detail, DataBuffer& data) = 0;

private:
    UString m_receivingText;
    UString m_sendingText;
    std::uint8_t m_mode = kModeNone;
};

} // namespace pelrano
