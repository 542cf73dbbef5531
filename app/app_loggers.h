#pragma once

#include <functional>

#include "core/system/logger.h"
#include "printing/conditional_logger.h"

namespace pelrano {

// Writes every line to the program's log file, as UTF-8, through the log writer.
class AppLogger : public Logger {
public:
    using Logger::log;
    void log(const UString& line) override;
};

// The main window's message pane and the area that holds it, as the main logger sees them.
class MessageDisplay {
public:
    virtual ~MessageDisplay() = default;
    // Empties the pane.
    virtual void clearMessages() = 0;
    virtual void setAreaVisible(bool visible) = 0;
};

// The program's main logger: every line goes to its target (the log file); while a status
// period runs (the printing of one document) its verbose lines are also added to the main
// window's message pane. The first line of a period shows the message area; a period that
// showed nothing hides it again at its end. Nothing is shown in service mode.
class MainWindowLogger : public ConditionalLogger {
public:
    // `appendMessage` adds a line to the pane (the main document's appendMessage); `display`
    // may be null until the main window exists.
    MainWindowLogger(Logger& target, std::function<void(const UString&)> appendMessage, bool serviceMode);

    void setDisplay(MessageDisplay* display) { m_display = display; }

protected:
    void showStatus(const UString& line) override;
    void statusStarted() override;
    void statusEnded() override;

private:
    std::function<void(const UString&)> m_appendMessage;
    MessageDisplay* m_display = nullptr;
    bool m_serviceMode;
    bool m_areaShown = false;
};

} // namespace pelrano
