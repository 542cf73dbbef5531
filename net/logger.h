#pragma once

#include "core/ustring.h"

namespace pelrano {

// The abstract line logger handed to connections and protocol engines. `log` is the one
// operation a logger must give; `debug` passes its text on only while the logger's own debug
// flag is set, so verbose lines cost nothing in ordinary runs.
//
// Thread: whatever the concrete logger allows; connections call it on their loop thread.
class Logger {
public:
    Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    virtual ~Logger() = default;

    virtual void log(const UString& text) = 0;
    // A line of lower rank (error statuses of protocol engines); by default a plain log line.
    virtual void logVerbose(const UString& text) { log(text); }
    void log(const char* text) { log(UString(text)); }
    void debug(const char* text)
    {
        if (m_debug)
            log(text);
    }
    void debug(const UString& text)
    {
        if (m_debug)
            log(text);
    }

    bool isDebug() const { return m_debug; }
    void setDebug(bool on) { m_debug = on; }

private:
    bool m_debug = false;
};

} // namespace pelrano
