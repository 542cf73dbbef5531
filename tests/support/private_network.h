#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "support/syscall_filter.h"

namespace pelrano::test {

// Moves the calling thread into a new network namespace with its loopback up (both 127.0.0.1
// and ::1): what it then listens on every address is reachable from nowhere else. With
// `withoutIPv6` the thread also becomes a system without IPv6: an AF_INET6 socket fails with
// EAFNOSUPPORT, as on a kernel built without it. Both bind this thread alone, for good: call it
// on a thread of the test's own. False when the namespace or the filter cannot be made (errno
// says why).
inline bool enterPrivateNetwork(bool withoutIPv6)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFilterArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 3),
        // The family is socket's first argument (its low word on either byte order here).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    loopback.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    const bool up = fd >= 0 && ::ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    errno = error;
    return up && (!withoutIPv6 ||
                  filterThisThread(filter, static_cast<unsigned short>(sizeof filter / sizeof filter[0])));
}

} // namespace pelrano::test
