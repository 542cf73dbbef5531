#pragma once

#include "core/errors/system_result.h"

namespace pelrano {

// Owns one POSIX file descriptor (or none: -1) and closes it when it goes or is replaced.
// Move-only. Closing keeps errno as it was, so a caller can still report the failure that made
// it give the descriptor up. Any thread; one owner at a time.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }

    // Closes the one held (errno kept) and takes `fd` (-1: none).
    void reset(int fd = -1) noexcept;
    // Hands the descriptor over without closing it; holds none afterwards.
    int release() noexcept;
    // Closes now; the failure of close(2), which may report a delayed write error. Success when
    // none was held.
    SystemResult close() noexcept;

private:
    int m_fd = -1;
};

} // namespace pelrano
