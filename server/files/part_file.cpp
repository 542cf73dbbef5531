#include "server/files/part_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "core/bytes/data_file_io.h"
#include "core/bytes/unique_dir.h"

namespace pelrano {

namespace {

constexpr char kPartPrefix[] = ".pelrano-";
constexpr char kPartSuffix[] = ".part";
constexpr std::size_t kPartDigits = 16;
// Random names tried when one is taken.
constexpr int kPartNameTries = 8;

std::string temporaryName()
{
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        std::fill(std::begin(random), std::end(random), 0);
    static const char digits[] = "0123456789abcdef";
    std::string name = kPartPrefix;
    for (const unsigned char byte : random) {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return name + kPartSuffix;
}

// A new part file of the folder under a free random name, or the errno of the failure (EEXIST
// when every name tried was taken).
SystemValue<UniqueFd> createPart(int folderFd, std::string& name)
{
    for (int attempt = 0; attempt < kPartNameTries; ++attempt) {
        name = temporaryName();
        UniqueFd fd(
            ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.valid())
            return fd;
        if (errno != EEXIST)
            return SystemResult::lastError();
    }
    return SystemResult::failure(EEXIST);
}

} // namespace

SystemResult PartFile::create(int folderFd)
{
    discard();
    m_folder = UniqueFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_folder.valid())
        return SystemResult::lastError();
    SystemValue<UniqueFd> made = createPart(m_folder.get(), m_name);
    if (!made.ok()) {
        m_folder.reset();
        return made.result();
    }
    m_fd = std::move(made).value();
    ::flock(m_fd.get(), LOCK_EX | LOCK_NB);
    return SystemResult::success();
}

SystemResult PartFile::commit(const std::function<std::string()>& nextName, std::string& storedName)
{
    if (!m_fd.valid())
        return SystemResult::failure(EBADF);
    const SystemResult committed =
        fileio::commitFileInFolder(m_fd.get(), m_folder.get(), m_name, m_folder.get(), nextName, storedName);
    if (!committed.ok()) {
        discard();
        return committed;
    }
    m_fd.reset();
    m_folder.reset();
    m_name.clear();
    return SystemResult::success();
}

SystemResult PartFile::createEmpty(int folderFd, std::string& name)
{
    return createPart(folderFd, name).result();
}

void PartFile::discard()
{
    if (!m_fd.valid())
        return;
    m_fd.reset();
    ::unlinkat(m_folder.get(), m_name.c_str(), 0);
    m_folder.reset();
    m_name.clear();
}

bool PartFile::isPartName(const std::string& name)
{
    const std::size_t prefix = sizeof kPartPrefix - 1;
    const std::size_t suffix = sizeof kPartSuffix - 1;
    if (name.size() != prefix + kPartDigits + suffix || name.compare(0, prefix, kPartPrefix) != 0 ||
        name.compare(prefix + kPartDigits, suffix, kPartSuffix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix),
                       name.begin() + static_cast<std::ptrdiff_t>(prefix + kPartDigits),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool PartFile::removeStalePart(int folderFd, const std::string& name)
{
    if (!isPartName(name))
        return false;
    const UniqueFd part(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!part.valid() || ::fstat(part.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (::flock(part.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    return ::unlinkat(folderFd, name.c_str(), 0) == 0;
}

int PartFile::removeStaleParts(int folderFd)
{
    const UniqueDir dir =
        UniqueDir::fromDescriptor(UniqueFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!dir.valid())
        return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (isPartName(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    int removed = 0;
    for (const std::string& name : names)
        removed += removeStalePart(dir.fd(), name) ? 1 : 0;
    return removed;
}

} // namespace pelrano
