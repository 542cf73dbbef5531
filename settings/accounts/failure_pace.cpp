/*
 * Keeps a token bucket per key in a file, so that separate processes share it. take() and
 * giveBack() both go through update(), which opens and locks the file, adds the refill since the
 * last write, lets the caller change the tokens and writes the record back with the current time.
 * Making a new file also triggers a sweep of files old enough to stand for a full bucket.
 */
#include "settings/accounts/failure_pace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "core/bytes/unique_dir.h"
#include "core/text/c_numbers.h"

namespace pelrano {

namespace {

// A bucket's file: "<tokens> <seconds>" padded to a fixed width, so that each write replaces the
// whole text in one go.
constexpr std::size_t kPaceRecordSize = 64;

// Only names with this first letter are swept; other entries of the folder, "." and ".." among
// them, are left alone.
bool isPaceFileName(const char* name)
{
    return name[0] == 'u';
}

} // namespace

FailurePace::FailurePace(std::string folder, Clock clock, double burst, double perMinute)
    : m_folder(std::move(folder)), m_clock(std::move(clock)), m_burst(burst), m_perSecond(perMinute / 60.0)
{
}

double FailurePace::now() const
{
    if (m_clock)
        return m_clock();
    timespec at{};
    ::clock_gettime(CLOCK_REALTIME, &at);
    return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

bool FailurePace::update(const std::string& key, const std::function<void(double& tokens)>& change)
{
    // A slash in the key would make the path lead out of the folder itself.
    if (m_folder.empty() || key.empty() || key.find('/') != std::string::npos)
        return false;
    const std::string path = m_folder + "/" + key;
    bool made = true;
    // O_EXCL tells a file made here from one that was already there, which decides whether the
    // sweep runs at the end.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    struct stat st {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // The clock is read once the lock is held, so the wait for it counts as refill and the stamp
    // written is not older than the wait.
    const double at = now();
    std::array<char, kPaceRecordSize + 1> text{};
    const ssize_t length = ::pread(fd, text.data(), kPaceRecordSize, 0);
    double tokens = m_burst;
    double stamp = at;
    if (length > 0) {
        // A record that cannot be read counts as an empty bucket: cutting a run short must not
        // buy a full one.
        const std::string_view record(text.data());
        std::size_t first = 0;
        std::size_t second = 0;
        tokens = readCNumber(record, &first);
        stamp = readCNumber(record.substr(first), &second);
        // The negated comparisons turn down NaN as well as negative numbers.
        if (first == 0 || second == 0 || !(tokens >= 0) || !(stamp >= 0)) {
            tokens = 0;
            stamp = at;
        }
        // A stamp ahead of the clock counts as now, so a clock set back takes no tokens away. At 5
        // a minute, 1 token written 24 seconds ago has become 3.
        stamp = std::min(stamp, at);
        tokens = std::min(m_burst, tokens + (at - stamp) * m_perSecond);
    } else if (length < 0) {
        ::close(fd);
        return false;
    }
    change(tokens);
    std::array<char, kPaceRecordSize + 1> record{};
    std::snprintf(record.data(), record.size(), "%-*s", static_cast<int>(kPaceRecordSize - 1), "");
    const std::string numbers = writeCNumber(tokens, 6) + " " + writeCNumber(at, 6);
    const int used = std::snprintf(record.data(), record.size(), "%s", numbers.c_str());
    // snprintf ended the text with a null byte; a space in its place joins the numbers to the
    // padding.
    if (used > 0 && static_cast<std::size_t>(used) < kPaceRecordSize - 1)
        record[static_cast<std::size_t>(used)] = ' ';
    record[kPaceRecordSize - 1] = '\n';
    const bool written =
        ::pwrite(fd, record.data(), kPaceRecordSize, 0) == static_cast<ssize_t>(kPaceRecordSize);
    ::close(fd);
    // The sweep comes after the close, so the key's lock is not held while the folder is read.
    if (made)
        forgetOldFiles(at);
    return written;
}

void FailurePace::forgetOldFiles(double now) const
{
    const UniqueDir folder = UniqueDir::open(m_folder);
    if (!folder.valid())
        return;
    while (const dirent* entry = ::readdir(folder.get())) {
        if (!isPaceFileName(entry->d_name))
            continue;
        // With a burst of 5 at 5 a minute, a file is removed once it has not been written for more
        // than 60 seconds. A missing file is read as a full bucket, so no tokens are lost.
        struct stat st {};
        if (::fstatat(folder.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            static_cast<double>(st.st_mtime) + m_burst / m_perSecond < now)
            ::unlinkat(folder.fd(), entry->d_name, 0);
    }
}

FailurePace::Take FailurePace::take(const std::string& key)
{
    bool taken = false;
    const bool kept = update(key, [&](double& tokens) {
        taken = tokens >= 1;
        if (taken)
            tokens -= 1;
    });
    // This is checked before `taken`, which may be true although the write failed.
    if (!kept)
        return Take::NoState;
    return taken ? Take::Taken : Take::Empty;
}

void FailurePace::giveBack(const std::string& key)
{
    // The cap matters when the bucket has refilled during the check: a returned token cannot lift
    // it above the burst.
    update(key, [this](double& tokens) { tokens = std::min(m_burst, tokens + 1); });
}

} // namespace pelrano
