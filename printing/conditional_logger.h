#pragma once

#include <cstdint>

#include "core/system/logger.h"

namespace pelrano {

// A logger that forwards to a target (without one: the program log, through the core's log
// hook) and keeps a status counter: while it is positive, verbose lines are shown in the status
// display too (statusStarted/statusEnded are the display's hooks, empty here). Any thread.
class ConditionalLogger : public Logger {
public:
    explicit ConditionalLogger(Logger* target = nullptr) : m_target(target) {}

    using Logger::log;
    void log(const UString& line) override;
    void logVerbose(const UString& line) override;
    // A verbose line for the log alone, never shown in the status display: file paths and other
    // internals that tell the user nothing.
    void logInternal(const UString& line);

    // Raises the counter; statusStarted when it rises from 0.
    void beginStatus();
    // Lowers the counter, never below 0; statusEnded when it falls back to 0.
    void endStatus();
    std::int32_t statusCount() const { return m_status; }

protected:
    virtual void statusStarted() {}
    virtual void statusEnded() {}
    virtual void showStatus(const UString&) {}

private:
    Logger* m_target;
    std::int32_t m_status = 0;
};

// "TRUE" or "FALSE": a flag as the printing's log lines show it.
inline const char* yesNo(bool value)
{
    return value ? "TRUE" : "FALSE";
}

} // namespace pelrano
