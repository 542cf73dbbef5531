#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

class AppException;
class CException;
class DataSource;

// The abstract line logger handed to connections, protocol engines and managers. `log` with a
// UString line is the one operation a logger must give; every other form ends in it. `debug`
// passes its text on only while the logger's own debug flag is set, so verbose lines cost
// nothing in ordinary runs.
//
// Thread: whatever the concrete logger allows; connections call it on their loop thread.
class Logger {
public:
    Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    virtual ~Logger() = default;

    virtual void log(const UString& text) = 0;
    // The 8-bit form: the text decoded as UString(const char*) does (a null text: empty).
    void log(const char* text) { log(UString(text)); }
    // A line that a status display may also show; a plain logger writes it as `log` does.
    virtual void logVerbose(const UString& text) { log(text); }
    // The whole source read as text (UTF-8 detected as the 8-bit form does).
    void log(DataSource& source);
    // The line: text, ": " and the number; nothing when the number is -1 (through logVerbose).
    void logWithNumber(const char* text, std::int64_t number);
    // The line: prefix, ": ", the exception's message, " " and its code text (through
    // logVerbose); nothing when the code is kErrAborted.
    void logException(const char* prefix, const AppException& e);
    void logException(const UString& prefix, const AppException& e);
    // A framework failure in the program's form: its message number as the message, its code
    // as the code text.
    void logException(const char* prefix, const CException& e);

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

// Drops every line.
class NullLogger : public Logger {
public:
    using Logger::log;
    void log(const UString&) override {}
};

} // namespace pelrano
