/*
 * Serves a window of an open file by adding the window's start to the offsets it is given. Cutting
 * changes only this object's start and length, so other copies on the same descriptor keep their
 * own window.
 */
#include "core/bytes/data_fd_source.h"

#include <cerrno>

#include "core/bytes/data_file_io.h"
#include "core/bytes/data_source_errors.h"
#include "core/errors/c_exception.h"

namespace pelrano {

DataFdSource::DataFdSource(UniqueFd fd, std::int64_t length)
    : m_fd(std::make_shared<UniqueFd>(std::move(fd))), m_length(length < 0 ? 0 : length)
{
}

void DataFdSource::appendBytes(const void*, std::int64_t)
{
    raiseDataError(105, "File not writeable");
}

void DataFdSource::write(const void*, std::int64_t, std::int64_t)
{
    raiseDataError(105, "File not writeable");
}

void DataFdSource::read(void* dest, std::int64_t offset, std::int64_t count)
{
    if (offset < 0 || count < 0)
        raiseUnexpectedRange();
    // Subtracting avoids the overflow that offset + count could have. An offset past the end makes
    // the right side negative, so even a zero count raises there.
    if (count > m_length - offset)
        raiseDataError(124, "Read overflow");
    if (count == 0)
        return;
    if (const SystemValue<std::int64_t> read = fileio::readAt(m_fd->get(), dest, count, m_start + offset);
        !read.ok() || read.value() != count)
        raiseDataError(124, "Read overflow");
}

bool DataFdSource::copyRangeTo(std::int64_t offset, std::int64_t count, int toFd, std::int64_t toOffset)
{
    if (offset < 0 || count < 0 || count > m_length - offset)
        raiseDataError(124, "Read overflow");
    if (count <= 0)
        return true;
    if (const SystemResult copied = fileio::copyRangeAt(m_fd->get(), m_start + offset, toFd, toOffset, count);
        !copied.ok())
        throwFailure(copied.error(), -1);
    return true;
}

std::int64_t DataFdSource::fileExtent(std::int64_t offset, std::int64_t count, int& fd,
                                      std::int64_t& fileOffset)
{
    if (offset < 0 || count < 0 || count > m_length - offset)
        raiseUnexpectedRange();
    fd = m_fd->get();
    // In a view starting at byte 100, offset 10 is byte 110 of the file. The descriptor is lent
    // and stays owned by the view.
    fileOffset = m_start + offset;
    return count;
}

void DataFdSource::setLength(std::int64_t n)
{
    if (n < 0 || n > m_length)
        raiseUnexpectedRange();
    m_length = n;
}

void DataFdSource::removeFromStart(std::int64_t n)
{
    // Unlike a collection, a view refuses to drop more than it holds.
    if (n < 0 || n > m_length)
        raiseUnexpectedRange();
    m_start += n;
    m_length -= n;
}

} // namespace pelrano
