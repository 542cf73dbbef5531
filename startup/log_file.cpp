#include "startup/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <string_view>

#include "core/bytes/unique_fd.h"
#include "core/system/version.h"
#include "core/text/app_hooks.h"

namespace pelrano {

namespace {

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
    return ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
}

void LogFile::open(const LogFileSetup& setup)
{
    const char* name = setup.serviceMode ? kServiceLogName : kDesktopLogName;
    m_dataFolder = setup.dataFolder.empty() ? setup.fallbackFolder : setup.dataFolder;
    // Every run starts a fresh log; a log left in the fallback folder by an earlier run goes too.
    if (!setup.fallbackFolder.empty())
        ::unlink((setup.fallbackFolder + name).c_str());
    if (!m_dataFolder.empty())
        ::unlink((m_dataFolder + name).c_str());

    int fd = createIn(m_dataFolder, name);
    if (fd < 0 && m_dataFolder != setup.fallbackFolder) {
        m_dataFolder = setup.fallbackFolder;
        fd = createIn(m_dataFolder, name);
    }
    {
        std::lock_guard lock(m_mutex);
        m_fd.reset(fd);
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
        UniqueFd(::open(m_markerPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    }
}

void LogFile::close()
{
    line("Log finished");
    {
        std::lock_guard lock(m_mutex);
        m_fd.reset();
    }
    if (!m_markerPath.empty())
        ::unlink(m_markerPath.c_str());
}

void LogFile::line(const char* text)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    pid_t self = ::gettid();
    std::string bytes =
        formatPrefix(local.tm_hour, local.tm_min, local.tm_sec, self == m_mainThread ? 0 : self);
    if (text != nullptr)
        bytes += text;
    bytes += "\r\n";

    std::lock_guard lock(m_mutex);
    if (m_fd.valid())
        writeAll(m_fd.get(), bytes);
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
    setLogLineHook([&log](std::string_view line, bool verbose) {
        const std::string text(line);
        if (verbose)
            log.verbose(text.c_str());
        else
            log.line(text.c_str());
    });
}

} // namespace pelrano
