/*
 * Implements the ownership moves of a descriptor; reset() closes quietly, while close() reports
 * the result.
 */
#include "core/bytes/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace pelrano {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd) noexcept
{
    if (m_fd >= 0 && m_fd != fd) {
        const int error = errno;
        ::close(m_fd);
        errno = error;
    }
    m_fd = fd;
}

int UniqueFd::release() noexcept
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

SystemResult UniqueFd::close() noexcept
{
    // Ownership is dropped before closing, so a failed close is not repeated by the destructor on
    // a number that may since have been reused.
    const int fd = release();
    if (fd < 0 || ::close(fd) == 0)
        return SystemResult::success();
    return SystemResult::lastError();
}

} // namespace pelrano
