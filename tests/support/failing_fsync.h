#pragma once

#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "support/syscall_filter.h"

namespace pelrano::test {

// Runs `body` on a thread of its own where the sync call `syscallNumber` (SYS_fsync or
// SYS_fdatasync) fails with EIO, as it does when the disk refuses the write: every such call when
// `onlyFd` is negative, else only one of that descriptor. Every other call works. The seccomp
// filter binds that thread and the threads it starts, and ends with them. False, with `body` not
// run, where no filter can be set.
inline bool runWithFailingSync(long syscallNumber, int onlyFd, const std::function<void()>& body)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    constexpr std::size_t kFdLowWord = offsetof(seccomp_data, args) + 4;
#else
    constexpr std::size_t kFdLowWord = offsetof(seccomp_data, args);
#endif
    // Past the descriptor's test straight to the failure, or on to the test.
    const unsigned toTest = onlyFd < 0 ? 2 : 0;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFilterArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(syscallNumber), 0, 4),
        // Every such call fails, or the descriptor (its first argument) is compared.
        BPF_STMT(BPF_JMP | BPF_JA, toTest),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFdLowWord),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(onlyFd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return runFiltered(filter, static_cast<unsigned short>(sizeof filter / sizeof filter[0]), body);
}

// runWithFailingSync of fsync: fdatasync and every other call work.
inline bool runWithFailingFsync(int onlyFd, const std::function<void()>& body)
{
    return runWithFailingSync(SYS_fsync, onlyFd, body);
}

} // namespace pelrano::test
