#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/bytes/unique_fd.h"

namespace pelrano {

// Where a log is kept and what its header says. Start-up fills it from the program-wide start-up
// values (startup_values.h) and the environment; tests fill it by hand.
struct LogFileSetup {
    bool serviceMode = false;
    // The folder the program's files go to, ending in '/'; empty when it could not be had.
    std::string dataFolder;
    // Where the log goes when the data folder cannot take it (the program's folder), ending in '/'.
    std::string fallbackFolder;
    std::string programPath;
    // The operating-system text of the header (operatingSystemText).
    std::string osText;
    // Lines for the header after the data folder (folders that could not be used...); each ends
    // with a line feed.
    std::string notes;
    // A log that grows past this many bytes rolls over (see LogFile).
    std::int64_t sizeLimit = 64LL * 1024 * 1024;
    // Milliseconds of a monotonic clock, for counting repeated lines; empty: the system's.
    std::function<std::int64_t()> monotonicMillis;
};

// One run's plain-text log: a fresh file per run, a header naming the build, the system and the
// folders, and a running marker that tells the next run whether this one ended cleanly.
//
// A line is the local time "H:MM:SS " (on the main thread) or "H:MM:SS TID " (on any other
// thread, TID the kernel thread id), the caller's bytes unchanged, and CR LF. Each line goes to
// the file with one write before `line` returns, so a log survives the process dying at any point.
//
// The previous run's log is kept beside the new one under the log's name and ".2", apart from
// this run's own: a log that grows past the size limit is moved to the log's name and ".1" and
// continues in a fresh file, so a run that fills its log never pushes out the previous run's (the
// lines before a crash). The previous run's roll-over part goes at start, so the three files
// together stay near three times the limit.
//
// A connection's "Connected to <peer>" line, "Connection closed", and a printer authorisation
// not checked ("Printer authorisation, ..., result=Busy - ...", which names its source) or
// refused by a pace ("..., result=Failed - too many ..."), that repeats one written less than
// kRepeatWindowMillis ago is counted instead of written; the next one written after the window says how many
// were counted since (" (N more since H:MM:SS)"), and `close` writes the counts still open (so does a table
// of kMaxRepeatedLines such lines, which then starts afresh). A peer that connects again and again, or whose
// checks are refused by the thousand, so fills the log no faster than a line or two a minute.
//
// The lines of a source (`sourceLine`: a request's lines, which carry batch numbers and lengths,
// counted by their source and kind instead of their text) are written as they come up to
// kFirstSourceLines of a kind within kRepeatWindowMillis; the rest are counted, and from then on
// one a window is written with the count (" (N more from <source> since H:MM:SS)"), until the
// source has been quiet for a window; `close` writes what is still counted as "<kind> from
// <source>: N more since H:MM:SS". So an ordinary conversation is written whole, and a source
// that repeats a request by the thousand adds a few lines of each kind.
//
// Threads: `line` and its variants from any thread; lines from several threads are serialised by
// one lock and never dropped or mixed. `open` and `close` on the main thread while no other thread
// logs. The main thread is the one that constructed the object.
class LogFile {
public:
    static constexpr const char* kDesktopLogName = "log.txt";
    static constexpr const char* kServiceLogName = "logService.txt";
    static constexpr const char* kRunningMarkerName = "running.txt";
    static constexpr const char* kPreviousSuffix = ".1";
    static constexpr const char* kPreviousRunSuffix = ".2";
    static constexpr std::int64_t kRepeatWindowMillis = 60000;
    static constexpr std::size_t kMaxRepeatedLines = 4096;
    static constexpr std::int32_t kFirstSourceLines = 10;

    LogFile();
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Starts the log: keeps the previous log of the same name in the data folder as the previous
    // run's (removing that run's roll-over part), removes one in the fallback folder, creates the new one (in
    // the fallback folder when the data folder refuses it, which then becomes the data folder), writes the
    // header and checks the running marker: a marker left by a run that did not close its log switches
    // verbose logging on and logs "Didn't exit last time"; otherwise the marker is created. When no log can
    // be created every line is dropped. Call once.
    void open(const LogFileSetup& setup);
    // Logs "Log finished", closes the file (later lines are dropped) and deletes the running
    // marker.
    void close();

    void line(const char* text);
    // A line that `source` (a peer's address group) made the program write, of the kind `kind`
    // (its fixed part), counted per source and kind as told above; an empty source: `line`.
    void sourceLine(std::string_view source, std::string_view kind, std::string_view text);
    // Changes the size limit (the settings' value once they are read). Any thread.
    void setSizeLimit(std::int64_t bytes);
    // `line` only while verbose logging is on.
    void verbose(const char* text);
    bool isVerbose() const { return m_verbose.load(std::memory_order_relaxed); }
    bool isOpen() const;

    // The folder chosen for the program's files (ending in '/'), the log's path and the running
    // marker's path; empty before `open`. Stable after `open`.
    const std::string& dataFolder() const { return m_dataFolder; }
    const std::string& path() const { return m_path; }
    const std::string& runningMarkerPath() const { return m_markerPath; }

    // The line prefix for a time of day, for the main thread (threadId 0) or another thread.
    static std::string formatPrefix(int hours, int minutes, int seconds, pid_t threadId);

private:
    // A line that repeats was last written with its count at `writtenAt` (monotonic
    // milliseconds) with the time prefix `writtenPrefix`; `counted` repeats since were not
    // written, the last at `countedAt`, and `freeLines` more of the window will be.
    struct Repeat {
        std::int64_t writtenAt = 0;
        std::string writtenPrefix;
        std::int64_t counted = 0;
        std::int64_t countedAt = 0;
        std::int32_t freeLines = 0;
        // What its count is written under at the close: the line, or its kind and source.
        std::string label;
        // " from <source>" in the count a written line carries; empty for a line of its own text.
        std::string from;
    };
    // What a repeating line is counted under (its text, or its source and kind) and how.
    struct RepeatKey {
        std::string key;
        std::string label;
        std::string from;
        std::int32_t firstLines = 1;
    };

    [[nodiscard]] int createIn(const std::string& folder, const char* name);
    // Under the lock: moves the full log to the previous file and starts a fresh one.
    void rollOver();
    // Under the lock: false when the line is counted instead of written; may lengthen it.
    bool countRepeat(const RepeatKey& repeatKey, const std::string& prefix, std::string& bytes);
    // Writes the line (prefix, text, CR LF) unless it is counted under `repeatKey` (none: written).
    void writeLine(std::string_view text, const RepeatKey* repeatKey);
    // Under the lock: writes "<text>: N more since H:MM:SS" for every line counted since it was
    // written, and forgets them all.
    void writeCountsLocked(const std::string& prefix);
    void writeLocked(const std::string& bytes);
    std::int64_t monotonicNow() const;
    // The prefix of a line written now on the calling thread.
    std::string prefixNow() const;

    mutable std::mutex m_mutex;
    UniqueFd m_fd;
    std::atomic<bool> m_verbose{false};
    pid_t m_mainThread;
    std::string m_dataFolder;
    std::string m_path;
    std::string m_markerPath;
    std::int64_t m_size = 0;
    std::int64_t m_sizeLimit = 64LL * 1024 * 1024;
    std::function<std::int64_t()> m_monotonicMillis;
    std::map<std::string, Repeat> m_repeats;
};

// The program's log (one per process), opened by start-up.
LogFile& programLog();

// Makes `log` the receiver of every log line (the log hooks of core/text/app_hooks.h, which
// logCoreLine, logCoreVerbose and logCoreSourceLine write through): lines go to it unchanged,
// verbose ones only while its verbose logging is on, a source's lines to `sourceLine`. Start-up calls it with
// the program's log once that is open. `log` must outlive the hook: setLogLineHook({}) removes it.
void sendLogLinesTo(LogFile& log);

} // namespace pelrano
