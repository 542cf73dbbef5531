#pragma once

#include <cstdint>
#include <functional>

#include "core/text/ustring.h"
#include "framework/loop/c_chore.h"

namespace pelrano {

class Logger;

// The heartbeat of the running program: an idle chore whose passes, at most every 100 ms,
// drive in a fixed order the periodic check of the server (with a save of the settings), one
// step of the print queue, the managers that have idle work, the server status display or the
// service's status file, the reload of a settings file changed by the desktop (service mode,
// restarting the server when its port changed), the news feed, the banners, the updater
// (desktop only), and the callbacks that worker threads posted.
//
// Every service it drives is a hook; an empty hook skips its step. Intervals are measured on
// a monotonic clock, so a change of the wall clock neither stalls nor hurries it.
//
// The main thread only.
class QueueChore : public CChore {
public:
    struct Hooks {
        // Milliseconds of a monotonic clock (tests hand a fake).
        std::function<std::int64_t()> monotonicMillis;
        // The main logger ("Init queue idle", "Service starting server") and the log writer's
        // plain and verbose lines.
        Logger* logger = nullptr;
        std::function<void(const UString&)> logLine;
        std::function<void(const UString&)> logVerbose;
        bool serviceMode = false;

        // Whether the program's service is installed (desktop: then the service runs the server).
        std::function<bool()> hasService;
        // The service's start at the first pass (it logs how it went) and after a port change.
        std::function<void()> startServer;
        std::function<void()> stopServer;
        std::function<void()> refreshServer;
        std::function<void()> saveSettings;
        // The settings' server port, and the reload of a settings file changed on disk.
        std::function<std::uint16_t()> serverPort;
        std::function<void()> reloadSettingsIfChanged;

        std::function<void()> processQueue;
        // Steps the shared folder's chores (the dates of received files).
        std::function<void()> fileChores;
        std::function<void()> clipIdle;
        std::function<void()> relayIdle;
        std::function<void()> checkVersions;
        std::function<void()> refreshServerStatus;
        // The news feed's step (desktop only: none in service mode), before the banners.
        std::function<void()> newsIdle;
        std::function<void()> bannerIdle;
        // The updater's step, after the banners; never in service mode.
        std::function<void()> updaterIdle;
        // Whether the main window has been placed (the interval then grows to 300 ms).
        std::function<bool()> windowPlaced;
        // The main window's one placement (desktop only), after the banners.
        std::function<void()> placeWindow;
        // Runs posted callbacks until none is left or 50 ms passed since the pass start.
        std::function<void(std::int64_t passStart)> runPendingCallbacks;
    };

    static constexpr std::int64_t kMinimumIntervalMillis = 100;
    static constexpr std::int64_t kPlacedIntervalMillis = 300;
    static constexpr std::int64_t kServerCheckMillis = 1200 * 1000;
    static constexpr std::int64_t kLongPauseMillis = 60 * 1000;

    explicit QueueChore(Hooks hooks);

    // One pass; asks to run again within 10 ticks.
    void RunChore(std::int32_t* sleep) override;

private:
    void log(const char* line) const;
    void trace(const char* line) const;
    void reloadSettings();

    Hooks m_hooks;
    bool m_initialised = false;
    bool m_tracing = false;
    std::int64_t m_lastRunMillis = 0;
    std::int64_t m_lastServerCheck = 0;
};

} // namespace pelrano
