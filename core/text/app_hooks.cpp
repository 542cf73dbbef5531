#include "core/text/app_hooks.h"

#include <atomic>
#include <cstdio>

#include "core/text/ustring.h"

namespace pelrano {

namespace {
std::atomic<LogLineHook> g_logLineHook{nullptr};
std::atomic<AlertHook> g_alertHook{nullptr};
std::atomic<ShowMainWindowHook> g_showMainWindowHook{nullptr};
} // namespace

void setLogLineHook(LogLineHook hook)
{
    g_logLineHook = hook;
}
void setAlertHook(AlertHook hook)
{
    g_alertHook = hook;
}
void setShowMainWindowHook(ShowMainWindowHook hook)
{
    g_showMainWindowHook = hook;
}

void logCoreLine(const UString& line)
{
    if (const LogLineHook hook = g_logLineHook)
        hook(line);
}

void showAlertMessage(const UString& message)
{
    if (const AlertHook hook = g_alertHook) {
        hook(message);
        return;
    }
    UString copy(message);
    std::fprintf(stderr, "%s\n", copy.toMultiByteSafe(65001));
}

void showMainWindow()
{
    if (const ShowMainWindowHook hook = g_showMainWindowHook)
        hook();
}

} // namespace pelrano
