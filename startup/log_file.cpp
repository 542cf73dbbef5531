#include "startup/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <string_view>

#include "core/bytes/unique_fd.h"
#include "core/system/version.h"
#include "core/text/app_hooks.h"

namespace pelrano {

namespace {

// The service's group (the desktop users beside the service) reads the log; nobody else.
constexpr mode_t kLogFileMode = 0640;

void appendNumber(std::string& out, long value, int minDigits)
{
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    for (int n = static_cast<int>(result.ptr - digits); n < minDigits; ++n)
        out += '0';
    out.append(digits, result.ptr);
}

void writeAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // write errors are ignored: the log never stops the program
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

bool pathExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The lines that a peer could make the program repeat without end: a connection coming and
// going, and a printer authorisation not checked (busy: the account's pace, a full line of checks;
// the line names its source, so each source's refusals are counted apart) or refused by a pace
// of the account helper.
bool isRepeatingLine(const std::string& text)
{
    static constexpr std::string_view kAuthorisation = "Printer authorisation, ";
    static constexpr std::string_view kPaced = ", result=Failed - too many ";
    static constexpr std::string_view kBusy = ", result=Busy - ";
    return text == "Connection closed" || text.rfind("Connected to ", 0) == 0 ||
           (text.rfind(kAuthorisation, 0) == 0 &&
            (text.find(kPaced) != std::string::npos || text.find(kBusy) != std::string::npos));
}

// The time of day of a line prefix, without the thread id.
std::string timeOfPrefix(const std::string& prefix)
{
    return prefix.substr(0, prefix.find(' '));
}

} // namespace

LogFile::LogFile() : m_mainThread(::gettid())
{
}

LogFile::~LogFile() = default;

std::string LogFile::formatPrefix(int hours, int minutes, int seconds, pid_t threadId)
{
    std::string prefix;
    appendNumber(prefix, hours, 1);
    prefix += ':';
    appendNumber(prefix, minutes, 2);
    prefix += ':';
    appendNumber(prefix, seconds, 2);
    prefix += ' ';
    if (threadId != 0) {
        appendNumber(prefix, threadId, 1);
        prefix += ' ';
    }
    return prefix;
}

bool LogFile::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_fd.valid();
}

int LogFile::createIn(const std::string& folder, const char* name)
{
    if (folder.empty())
        return -1;
    m_path = folder + name;
    return ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                  kLogFileMode);
}

void LogFile::setSizeLimit(std::int64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_sizeLimit = bytes;
}

std::int64_t LogFile::monotonicNow() const
{
    if (m_monotonicMillis)
        return m_monotonicMillis();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LogFile::open(const LogFileSetup& setup)
{
    const char* name = setup.serviceMode ? kServiceLogName : kDesktopLogName;
    m_dataFolder = setup.dataFolder.empty() ? setup.fallbackFolder : setup.dataFolder;
    m_sizeLimit = setup.sizeLimit;
    m_monotonicMillis = setup.monotonicMillis;
    // Every run starts a fresh log; the previous run's is kept beside it under a name of its own,
    // which this run's roll-over leaves alone. A log left in the fallback folder by an earlier run
    // goes.
    if (!setup.fallbackFolder.empty() && setup.fallbackFolder != m_dataFolder)
        ::unlink((setup.fallbackFolder + name).c_str());
    if (!m_dataFolder.empty()) {
        const std::string old = m_dataFolder + name;
        ::unlink((old + kPreviousSuffix).c_str());
        if (::rename(old.c_str(), (old + kPreviousRunSuffix).c_str()) != 0)
            ::unlink(old.c_str());
    }

    int fd = createIn(m_dataFolder, name);
    if (fd < 0 && m_dataFolder != setup.fallbackFolder) {
        m_dataFolder = setup.fallbackFolder;
        fd = createIn(m_dataFolder, name);
    }
    {
        std::lock_guard lock(m_mutex);
        m_fd.reset(fd);
        m_size = 0;
    }
    m_markerPath = m_dataFolder.empty() ? std::string() : m_dataFolder + kRunningMarkerName;

    line(setup.serviceMode ? "Service started" : "Application started");
    std::string built = std::string("Built: ") + __DATE__ + " v" + kProgramVersion + " " + setup.osText;
    line(built.c_str());
    line(setup.programPath.c_str());
    std::string folder = "App Data dir=\"" + m_dataFolder + "\"";
    line(folder.c_str());
    if (!setup.notes.empty())
        line(setup.notes.c_str());

    if (m_markerPath.empty())
        return;
    if (pathExists(m_markerPath)) {
        m_verbose.store(true, std::memory_order_relaxed);
        line("Didn't exit last time");
    } else {
        UniqueFd(::open(m_markerPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kLogFileMode));
    }
}

void LogFile::writeCountsLocked(const std::string& prefix)
{
    for (auto& [key, repeat] : m_repeats) {
        if (repeat.counted == 0)
            continue;
        writeLocked(prefix + repeat.label + ": " + std::to_string(repeat.counted) + " more since " +
                    timeOfPrefix(repeat.writtenPrefix) + "\r\n");
    }
    m_repeats.clear();
}

void LogFile::close()
{
    {
        const std::string prefix = prefixNow();
        std::lock_guard lock(m_mutex);
        writeCountsLocked(prefix);
    }
    line("Log finished");
    {
        std::lock_guard lock(m_mutex);
        m_fd.reset();
    }
    if (!m_markerPath.empty())
        ::unlink(m_markerPath.c_str());
}

bool LogFile::countRepeat(const RepeatKey& repeatKey, const std::string& prefix, std::string& bytes)
{
    const std::string& key = repeatKey.key;
    const std::int64_t now = monotonicNow();
    auto found = m_repeats.find(key);
    if (found != m_repeats.end() && now - found->second.writtenAt < kRepeatWindowMillis) {
        if (found->second.freeLines > 0) {
            --found->second.freeLines;
            return true;
        }
        ++found->second.counted;
        found->second.countedAt = now;
        return false;
    }
    // Forget what has not repeated within the window, so the table stays small.
    for (auto it = m_repeats.begin(); it != m_repeats.end();) {
        if (it->first != key && it->second.counted == 0 && now - it->second.writtenAt >= kRepeatWindowMillis)
            it = m_repeats.erase(it);
        else
            ++it;
    }
    // Lines from very many sources at once: their counts are written now and counting starts
    // afresh, so the table never holds more than kMaxRepeatedLines.
    if (m_repeats.size() >= kMaxRepeatedLines && m_repeats.find(key) == m_repeats.end())
        writeCountsLocked(prefix);
    Repeat& repeat = m_repeats[key];
    if (repeat.counted > 0)
        bytes += " (" + std::to_string(repeat.counted) + " more" + repeat.from + " since " +
                 timeOfPrefix(repeat.writtenPrefix) + ")";
    // A line that kept coming is written once a window from now on; a new one, or one quiet for
    // a window, has its first lines written again.
    const bool kept = repeat.counted > 0 && now - repeat.countedAt < kRepeatWindowMillis;
    repeat.freeLines = kept ? 0 : repeatKey.firstLines - 1;
    repeat.writtenAt = now;
    repeat.writtenPrefix = prefix;
    repeat.counted = 0;
    repeat.label = repeatKey.label;
    repeat.from = repeatKey.from;
    return true;
}

void LogFile::rollOver()
{
    m_fd.reset();
    ::rename(m_path.c_str(), (m_path + kPreviousSuffix).c_str());
    m_fd.reset(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                      kLogFileMode));
    m_size = 0;
}

void LogFile::writeLocked(const std::string& bytes)
{
    if (!m_fd.valid())
        return;
    if (m_sizeLimit > 0 && m_size > 0 && m_size + static_cast<std::int64_t>(bytes.size()) > m_sizeLimit) {
        rollOver();
        if (!m_fd.valid())
            return;
        const std::string note = timeOfPrefix(bytes) + " Log continued; the earlier lines are in " + m_path +
                                 kPreviousSuffix + "\r\n";
        writeAll(m_fd.get(), note);
        m_size += static_cast<std::int64_t>(note.size());
    }
    writeAll(m_fd.get(), bytes);
    m_size += static_cast<std::int64_t>(bytes.size());
}

std::string LogFile::prefixNow() const
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    pid_t self = ::gettid();
    return formatPrefix(local.tm_hour, local.tm_min, local.tm_sec, self == m_mainThread ? 0 : self);
}

void LogFile::writeLine(std::string_view text, const RepeatKey* repeatKey)
{
    const std::string prefix = prefixNow();
    std::string bytes = prefix;
    bytes += text;

    std::lock_guard lock(m_mutex);
    if (repeatKey != nullptr && !countRepeat(*repeatKey, prefix, bytes))
        return;
    bytes += "\r\n";
    writeLocked(bytes);
}

void LogFile::line(const char* text)
{
    if (text == nullptr) {
        writeLine({}, nullptr);
        return;
    }
    if (!isRepeatingLine(text)) {
        writeLine(text, nullptr);
        return;
    }
    const RepeatKey repeatKey{text, text, {}, 1};
    writeLine(text, &repeatKey);
}

void LogFile::sourceLine(std::string_view source, std::string_view kind, std::string_view text)
{
    if (source.empty()) {
        writeLine(text, nullptr);
        return;
    }
    // A NUL starts no ordinary line, so a source's key never meets a line's text.
    std::string key(1, '\0');
    key += source;
    key += '\0';
    key += kind;
    std::string from = " from ";
    from += source;
    RepeatKey repeatKey{std::move(key), std::string(kind) + from, std::move(from), kFirstSourceLines};
    writeLine(text, &repeatKey);
}

void LogFile::verbose(const char* text)
{
    if (isVerbose())
        line(text);
}

LogFile& programLog()
{
    static LogFile log;
    return log;
}

void sendLogLinesTo(LogFile& log)
{
    setLogLineHook(
        [&log](std::string_view line, bool verbose) {
            const std::string text(line);
            if (verbose)
                log.verbose(text.c_str());
            else
                log.line(text.c_str());
        },
        [&log](std::string_view source, std::string_view kind, std::string_view line) {
            log.sourceLine(source, kind, line);
        });
}

} // namespace pelrano
