#include "framework/loop/framework_hooks.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace pelrano {

namespace {

std::atomic<bool> g_serviceMode{false};

struct LogState {
    std::mutex mutex;
    std::shared_ptr<const LogHook> hook;
};

LogState& logState()
{
    static LogState state;
    return state;
}

void writeLine(std::string_view line, bool verbose)
{
    std::shared_ptr<const LogHook> hook;
    {
        LogState& state = logState();
        const std::lock_guard lock(state.mutex);
        hook = state.hook;
    }
    if (hook) {
        (*hook)(line, verbose);
        return;
    }
    if (verbose)
        return;
    const std::string text = std::string(line) + "\n";
    std::fputs(text.c_str(), stderr);
}

} // namespace

bool isServiceMode()
{
    return g_serviceMode.load(std::memory_order_relaxed);
}

void setServiceMode(bool serviceMode)
{
    g_serviceMode.store(serviceMode, std::memory_order_relaxed);
}

void setLogHook(LogHook hook)
{
    LogState& state = logState();
    const std::lock_guard lock(state.mutex);
    state.hook = hook ? std::make_shared<const LogHook>(std::move(hook)) : nullptr;
}

void logFrameworkLine(std::string_view line)
{
    writeLine(line, false);
}

void logFrameworkVerbose(std::string_view line)
{
    writeLine(line, true);
}

} // namespace pelrano
