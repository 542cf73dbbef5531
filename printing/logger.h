#pragma once

#include <cstdint>

#include "core/ustring.h"

namespace pelrano {

class AppException;

// The logger the printing layer writes to. The base writes each line to the program log
// (the framework's log hook); the main window puts its own logger in front of it.
// Any thread.
class Logger {
public:
    virtual ~Logger() = default;

    // One log line.
    virtual void log(const UString& line);
    // One log line that may also be shown in a status display; the base writes it as log does.
    virtual void logVerbose(const UString& line);
    // The line: prefix, ": ", the exception's message, " " and its code text (through
    // logVerbose); nothing when the code text reads -1.
    void logException(const char* prefix, const AppException& e);
};

// A logger that forwards to a target and keeps a status counter: while it is positive, verbose
// lines are shown in the status display too (statusStarted/statusEnded are the display's hooks,
// empty here).
class ConditionalLogger : public Logger {
public:
    explicit ConditionalLogger(Logger* target = nullptr) : m_target(target) {}

    void log(const UString& line) override;
    void logVerbose(const UString& line) override;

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

} // namespace pelrano
