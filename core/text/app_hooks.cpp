/*
 * Passes log lines and alerts from the libraries to functions installed at run time. A log call
 * copies the shared pointer to its hook under the mutex and calls the hook after letting go. Lines
 * with a known source prefer the source hook and otherwise become ordinary lines. Alerts use a
 * separate atomic function pointer and fall back to standard error.
 */
#include "core/text/app_hooks.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/text/ustring.h"

namespace pelrano {

namespace {

std::atomic<AlertHook> g_alertHook{nullptr};

// The log hooks are held by shared pointers copied under the lock, so that a line being written
// on one thread keeps its hook alive while another thread replaces it.
struct LogState {
    std::mutex mutex;
    std::shared_ptr<const LogLineHook> hook;
    std::shared_ptr<const SourceLineHook> sourceHook;
};

LogState& logState()
{
    // Built on first use, so logging also works while other files' static objects are still being
    // constructed.
    static LogState state;
    return state;
}

void writeLine(std::string_view line, bool verbose)
{
    std::shared_ptr<const LogLineHook> hook;
    {
        LogState& state = logState();
        const std::lock_guard lock(state.mutex);
        hook = state.hook;
    }
    // Called outside the lock: a hook that itself logs would otherwise block on the mutex its own
    // thread holds.
    if (hook)
        (*hook)(line, verbose);
}

} // namespace

void setLogLineHook(LogLineHook hook, SourceLineHook sourceHook)
{
    LogState& state = logState();
    const std::lock_guard lock(state.mutex);
    // An empty function is stored as a null pointer, because calling an empty std::function
    // throws; the writers then need to test only the pointer.
    state.hook = hook ? std::make_shared<const LogLineHook>(std::move(hook)) : nullptr;
    state.sourceHook = sourceHook ? std::make_shared<const SourceLineHook>(std::move(sourceHook)) : nullptr;
}
void setAlertHook(AlertHook hook)
{
    g_alertHook = hook;
}

void logCoreLine(std::string_view line)
{
    writeLine(line, false);
}

void logCoreLine(const char* line)
{
    // A string_view must not be built from null, so null is logged as an empty line.
    writeLine(line != nullptr ? std::string_view(line) : std::string_view(), false);
}

void logCoreLine(const UString& line)
{
    writeLine(utf8Of(line), false);
}

void logCoreVerbose(std::string_view line)
{
    writeLine(line, true);
}

void logCoreVerbose(const char* line)
{
    writeLine(line != nullptr ? std::string_view(line) : std::string_view(), true);
}

void logCoreVerbose(const UString& line)
{
    writeLine(utf8Of(line), true);
}

void logCoreSourceLine(std::string_view source, std::string_view kind, std::string_view line)
{
    std::shared_ptr<const SourceLineHook> hook;
    // An empty source leaves hook null and takes the ordinary path below, where kind is dropped.
    if (!source.empty()) {
        LogState& state = logState();
        const std::lock_guard lock(state.mutex);
        hook = state.sourceHook;
    }
    if (hook)
        (*hook)(source, kind, line);
    else
        writeLine(line, false);
}

void logCoreSourceLine(std::string_view source, std::string_view kind, const UString& line)
{
    logCoreSourceLine(source, kind, utf8Of(line));
}

void showAlertMessage(const UString& message)
{
    // The pointer is read once, so the test and the call use the same hook even if another thread
    // replaces it in between.
    if (const AlertHook hook = g_alertHook) {
        hook(message);
        return;
    }
    UString copy(message);
    std::fprintf(stderr, "%s\n", copy.toMultiByteSafe(65001));
}

} // namespace pelrano
