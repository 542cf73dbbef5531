#pragma once

#include <utility>

namespace pelrano {

// The one owner of a socket descriptor: closes it when reset or destroyed. -1 holds none.
class UniqueSocket {
public:
    UniqueSocket() = default;
    explicit UniqueSocket(int fd) : m_fd(fd) {}
    ~UniqueSocket() { reset(); }
    UniqueSocket(UniqueSocket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(m_fd, -1); }
    // Closes the held descriptor, then holds `fd`.
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

} // namespace pelrano
