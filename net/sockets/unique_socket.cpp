/*
 * Closes the held descriptor, if any, before holding the next.
 */
#include "net/sockets/unique_socket.h"

#include <unistd.h>

namespace pelrano {

void UniqueSocket::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace pelrano
