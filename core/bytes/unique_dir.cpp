/*
 * Implements the ownership moves of a folder stream: assignment and destruction go through
 * reset(), while release() gives the stream up without closing it.
 */
#include "core/bytes/unique_dir.h"

#include <cerrno>

namespace pelrano {

UniqueDir& UniqueDir::operator=(UniqueDir&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

UniqueDir UniqueDir::open(const char* path) noexcept
{
    return UniqueDir(::opendir(path));
}

UniqueDir UniqueDir::fromDescriptor(UniqueFd fd) noexcept
{
    if (!fd.valid())
        return UniqueDir();
    // On failure `fd` still owns the descriptor, and its destructor closes it on return.
    DIR* dir = ::fdopendir(fd.get());
    if (dir != nullptr)
        fd.release(); // the stream closes it now
    return UniqueDir(dir);
}

int UniqueDir::fd() const noexcept
{
    return m_dir != nullptr ? ::dirfd(m_dir) : -1;
}

void UniqueDir::reset(DIR* dir) noexcept
{
    // Resetting to the stream already held must not close it, since it is kept.
    if (m_dir != nullptr && m_dir != dir) {
        const int error = errno;
        ::closedir(m_dir);
        errno = error;
    }
    m_dir = dir;
}

DIR* UniqueDir::release() noexcept
{
    DIR* const dir = m_dir;
    m_dir = nullptr;
    return dir;
}

} // namespace pelrano
