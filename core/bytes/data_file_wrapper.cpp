/*
 * Keeps one file behind a descriptor that is opened on first need, and tracks a logical size apart
 * from the size on disk. Reads and writes go through ensureOpen to explicit offsets; writes then
 * bring m_size up to date, where -1 means that the size is not known yet. Writes and cuts mark the
 * file as unsynced, and flush turns what is pending into a sync and a truncation. Closing and
 * reopening run flush before they let go of the descriptor, because the next open forgets the
 * logical size.
 */
#include "core/bytes/data_file_wrapper.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "core/bytes/data_source_errors.h"
#include "core/errors/c_exception.h"

namespace pelrano {

namespace {

// The first try is made at once and the others follow about 100 ms apart, so a file that stays
// unavailable costs around 20 tries before the error is raised.
constexpr auto kOpenRetryFor = std::chrono::seconds(2);
constexpr auto kOpenRetryPause = std::chrono::milliseconds(100);

[[noreturn]] void raiseSystemError(int error)
{
    // An error of 0 becomes EIO, so that the failure never carries a code that means success.
    throwFailure(error != 0 ? error : EIO, -1);
}

} // namespace

DataFileWrapper::DataFileWrapper(const UString& path, std::uint8_t mode, bool deleteOnClose)
    : m_path(path), m_systemPath(fileio::filePathOf(path)), m_deleteOnClose(deleteOnClose), m_mode(mode)
{
}

DataFileWrapper::~DataFileWrapper()
{
    try {
        close(true);
    } catch (...) {
        // A failing final flush must not escape a destructor; the descriptor is closed anyway,
        // and a file that was to go on close goes whatever its close answered.
        static_cast<void>(m_handle.close());
        if (m_deleteOnClose)
            static_cast<void>(fileio::removeFile(m_systemPath));
    }
}

void DataFileWrapper::openWithRule(fileio::OpenRule rule)
{
    // Only a file closed already, or one given up for another path, is closed here.
    static_cast<void>(m_handle.close());
    // The size is unknown until length() asks the disk for it; only a file that was just emptied
    // has a known size, set below.
    m_size = -1;
    const auto started = std::chrono::steady_clock::now();
    SystemResult opened = m_handle.open(m_systemPath, rule, fileio::Share::None);
    // Every kind of failure is retried, not only a file held by someone else, so a missing mode 0
    // file also takes the full two seconds to fail.
    while (!opened.ok() && std::chrono::steady_clock::now() - started < kOpenRetryFor) {
        std::this_thread::sleep_for(kOpenRetryPause);
        opened = m_handle.open(m_systemPath, rule, fileio::Share::None);
    }
    if (!opened.ok()) {
        const std::string text = "Error opening file for access:" + std::to_string(opened.error());
        raiseDataError(143, text.c_str());
    }
    if (rule == fileio::OpenRule::CreateAlways) {
        m_size = 0;
        // Emptying the file is a change too, so the next flush has to sync it even if nothing is
        // written.
        m_unsynced = true;
    }
}

void DataFileWrapper::open()
{
    switch (m_mode) {
    case 0:
        openWithRule(fileio::OpenRule::ReadExisting);
        break;
    case 1:
        openWithRule(fileio::OpenRule::CreateAlways);
        break;
    default:
        openWithRule(fileio::OpenRule::OpenOrCreate);
        break;
    }
}

void DataFileWrapper::reopen()
{
    if (m_handle.isOpen()) {
        // This must come before the close: the open below resets m_size, and with it the place
        // where a pending cut should fall.
        flush();
        // The flush above has synced what was written and reported what it met.
        static_cast<void>(m_handle.close());
    }
    open();
}

void DataFileWrapper::ensureOpen()
{
    if (!m_handle.isOpen())
        reopen();
}

// If flush throws, nothing after it runs and the handle stays open; the destructor has its own
// fallback for that case.
void DataFileWrapper::close(bool allowDelete)
{
    if (m_handle.isOpen()) {
        flush();
        // The flush above has synced what was written and reported what it met; a file that is
        // to go on close goes whatever the close answered, and one that cannot be removed is
        // only left behind.
        static_cast<void>(m_handle.close());
        if (allowDelete && m_deleteOnClose)
            static_cast<void>(fileio::removeFile(m_systemPath));
    }
    // With 0 instead of -1, setLength(0) on a closed file passes its limit check without opening
    // the file.
    m_size = 0;
    m_truncatePending = false;
    m_writtenBehind = 0;
}

bool DataFileWrapper::exists() const
{
    return fileio::pathExists(m_systemPath);
}

std::int64_t DataFileWrapper::length()
{
    if (!m_handle.isOpen()) {
        // Opening a mode 1 file would empty it just to learn a size that is then 0 anyway.
        if (m_mode == 1)
            return 0;
        open();
    }
    if (m_size == -1)
        refreshSize();
    return m_size;
}

std::int64_t DataFileWrapper::physicalSize()
{
    ensureOpen();
    const SystemValue<std::int64_t> size = m_handle.size();
    if (!size.ok())
        raiseSystemError(size.error());
    return size.value();
}

void DataFileWrapper::refreshSize()
{
    // Flushing first carries out a pending cut; otherwise the bytes already given up would count
    // again.
    flush();
    m_size = physicalSize();
}

// Only records the new end. With 1000 bytes on disk, setLength(600) makes m_size 600 and leaves
// the disk alone until flush. A later setLength(800) raises, since the limit is the logical size
// and not the 1000 bytes still there.
void DataFileWrapper::setLength(std::int64_t n)
{
    if (m_mode == 0)
        raiseDataError(105, "File not writeable");
    if (!m_handle.isOpen() && n > 0)
        open();
    const std::int64_t limit = m_size == -1 ? physicalSize() : m_size;
    if (n > limit || n < 0)
        raiseDataError(105, "Trunc beyond file end");
    m_truncatePending = true;
    m_size = n;
}

void DataFileWrapper::truncateFile()
{
    if (m_mode == 0 || (m_size > 0 && !m_handle.isOpen()))
        raiseDataError(144, "File not open for truncateFile");
    // Cutting to nothing goes through clear, which opens the file anew in mode 1. When flush is
    // the caller, the flush inside that reopen returns at once because m_flushing is set.
    if (m_size == 0) {
        clear();
        return;
    }
    if (ftruncate(m_handle.fd(), m_size) != 0)
        raiseSystemError(errno);
    m_unsynced = true;
    m_truncatePending = false;
}

void DataFileWrapper::flush()
{
    if (m_flushing || !m_handle.isOpen() || m_mode == 0)
        return;
    m_flushing = true;
    try {
        // A file removed when it is closed never outlives the process that uses it: syncing
        // it would only wait for the disk.
        if (!m_deleteOnClose && m_unsynced)
            syncData();
        // The disk is asked for its size only when a cut is pending, and nothing is cut if the
        // file already ends at or before the logical end.
        if (m_truncatePending && m_size != -1 && m_size < physicalSize())
            truncateFile();
    } catch (...) {
        // Without this reset, later flushes would take themselves for nested calls and do nothing.
        m_flushing = false;
        throw;
    }
    m_flushing = false;
}

void DataFileWrapper::syncData()
{
    // EINVAL is how fdatasync answers for a file that does not support syncing, so it does not
    // count as a failure. After a real error m_unsynced stays set and the next flush tries again.
    if (fdatasync(m_handle.fd()) != 0 && errno != EINVAL)
        raiseSystemError(errno);
    m_unsynced = false;
}

void DataFileWrapper::clear()
{
    // Dropped first, so that the flush inside reopen does not come back here through truncateFile.
    m_truncatePending = false;
    if (m_handle.isOpen()) {
        if (m_mode == 0)
            raiseDataError(144, "File not open for write access.clear");
        // The mode has to change before reopen, because open picks the rule that empties the file
        // from it.
        m_mode = 1;
        reopen();
    } else if (m_mode != 0) {
        // Emptied when it is next opened: a closed file must not keep showing old content.
        m_mode = 1;
        m_size = 0;
    }
}

std::int64_t DataFileWrapper::appendPosition(std::int64_t count)
{
    if (m_mode == 0)
        raiseDataError(144, "File not open for write access.append");
    ensureOpen();
    if (!m_truncatePending)
        return physicalSize();
    if (m_size == -1)
        raiseDataError(144, "Invalid file length for truncate");
    // The old tail needs no cut once the append covers it. With a logical size of 600 and 1000
    // bytes on disk, appending 500 ends at 1100 and drops the cut; appending 100 ends at 700 and
    // leaves bytes 700 to 999 to be cut.
    if (m_size + count >= physicalSize())
        m_truncatePending = false;
    return m_size;
}

void DataFileWrapper::append(const void* src, std::int64_t count)
{
    const std::int64_t position = appendPosition(count);
    if (const SystemResult written = fileio::writeAt(m_handle.fd(), src, count, position); !written.ok())
        raiseSystemError(written.error());
    m_unsynced = true;
    // An unknown size stays unknown, and length() later reads it from the disk with these bytes
    // included.
    if (m_size != -1)
        m_size += count;
    writeBehind(position + count);
}

void DataFileWrapper::appendRange(DataFileWrapper& from, std::int64_t fromOffset, std::int64_t count)
{
    if (count <= 0)
        return;
    from.ensureOpen();
    // Checked before appendPosition, which may already drop this file's pending cut.
    if (fromOffset < 0 || fromOffset + count > from.length())
        raiseDataError(124, "Read overflow");
    const std::int64_t position = appendPosition(count);
    from.copyRangeTo(fromOffset, count, m_handle.fd(), position);
    m_unsynced = true;
    if (m_size != -1)
        m_size += count;
    writeBehind(position + count);
}

void DataFileWrapper::writeBehind(std::int64_t end)
{
    // With a step of 1000 and appends ending at 400, 900 and 1100, the third starts the writing of
    // bytes 0 to 1099; the next start comes at 2100 or later.
    if (m_writeBehindStep <= 0 || end - m_writtenBehind < m_writeBehindStep)
        return;
    // Only started here: a failure shows at the sync, which waits for these writes too.
    ::sync_file_range(m_handle.fd(), m_writtenBehind, end - m_writtenBehind, SYNC_FILE_RANGE_WRITE);
    m_writtenBehind = end;
}

void DataFileWrapper::copyRangeTo(std::int64_t fromOffset, std::int64_t count, int toFd,
                                  std::int64_t toOffset)
{
    ensureOpen();
    // length() is the logical size, so bytes that wait to be cut are refused although the disk
    // still has them.
    if (fromOffset < 0 || count < 0 || fromOffset + count > length())
        raiseDataError(124, "Read overflow");
    if (const SystemResult copied = fileio::copyRangeAt(m_handle.fd(), fromOffset, toFd, toOffset, count);
        !copied.ok())
        raiseSystemError(copied.error());
}

int DataFileWrapper::descriptor()
{
    ensureOpen();
    return m_handle.fd();
}

void DataFileWrapper::readAt(void* dest, std::int64_t fileOffset, std::int64_t count)
{
    ensureOpen();
    // With an unknown size this check is skipped, and a read past the end shows up as a short
    // count below.
    if (m_size != -1 && fileOffset + count > m_size)
        raiseDataError(124, "Read overflow");
    if (fileOffset < 0)
        raiseDataError(124, "Error moving to position to read file");
    const SystemValue<std::int64_t> n = fileio::readAt(m_handle.fd(), dest, count, fileOffset);
    if (!n.ok())
        raiseSystemError(n.error());
    if (n.value() < count)
        raiseDataError(124, "Error reading from file");
}

void DataFileWrapper::writeAt(const void* src, std::int64_t fileOffset, std::int64_t count)
{
    if (m_mode == 0)
        raiseDataError(144, "File not open for write access.append");
    ensureOpen();
    if (fileOffset < 0)
        raiseDataError(144, "Error moving to position to write file");
    if (const SystemResult written = fileio::writeAt(m_handle.fd(), src, count, fileOffset); !written.ok())
        raiseSystemError(written.error());
    m_unsynced = true;
    const std::int64_t end = fileOffset + count;
    if (m_size != -1 && end >= m_size) {
        m_size = end;
        // Passing the logical end is not enough to drop the cut: with a logical size of 600 and
        // 1000 bytes on disk, a write ending at 650 still leaves a tail to remove.
        if (m_truncatePending && end >= physicalSize())
            m_truncatePending = false;
    }
}

void DataFileWrapper::moveTo(const UString& newPath)
{
    // Saved because close sets m_size to 0.
    const std::int64_t size = m_size;
    // A file moved into place may be kept from now on, whatever it was before.
    if (m_handle.isOpen() && m_mode != 0)
        syncData();
    // Passing false keeps a delete-on-close file from being removed just before its move.
    close(false);
    const std::string target = fileio::filePathOf(newPath);
    const bool moved = fileio::moveNoReplace(m_systemPath, target).ok();
    if (moved) {
        m_path = newPath;
        m_systemPath = target;
    }
    // Opened again with its content wherever it now is: a mode 1 file left closed would come
    // back empty at its next use.
    openWithRule(m_mode == 0 ? fileio::OpenRule::ReadExisting : fileio::OpenRule::OpenOrCreate);
    m_size = size;
    // Raised only after the file is open again, so the caller gets a usable object along with the
    // error.
    if (!moved)
        raiseDataError(146, "Can not move file");
}

// Needs an open handle, so both callers run ensureOpen first.
SystemResult DataFileWrapper::copyContent(int destinationFd)
{
    return fileio::copyRangeAt(m_handle.fd(), 0, destinationFd, 0, length());
}

bool DataFileWrapper::copyTo(const std::string& destination)
{
    try {
        flush();
        ensureOpen();
        fileio::LockedFile out;
        if (!out.open(destination, fileio::OpenRule::CreateAlways, fileio::Share::None).ok())
            return false;
        const SystemResult copied = copyContent(out.fd());
        const SystemResult closed = out.close();
        // A failed close counts as a failed copy, since a write error may only show there.
        return copied.ok() && closed.ok();
    } catch (...) {
        return false;
    }
}

bool DataFileWrapper::replaceWithCopy(const std::string& destination)
{
    try {
        flush();
        ensureOpen();
        return fileio::replaceFileAtomically(destination, [this](int fd) { return copyContent(fd); }).ok();
    } catch (...) {
        return false;
    }
}

} // namespace pelrano
