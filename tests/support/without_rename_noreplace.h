#pragma once

#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "support/syscall_filter.h"

namespace pelrano::test {

// Runs `body` on a thread of its own where renameat2 with RENAME_NOREPLACE fails with `error`;
// other renames work. EINVAL is what a file system that cannot rename without replacing answers;
// EIO a disk that refuses the change, which no fallback gets past, for root neither. The seccomp
// filter binds that thread alone and ends with it. False, with `body` not run, where no filter
// can be set (an architecture this filter does not name, or a kernel without seccomp).
inline bool runWithFailingRenameNoReplace(int error, const std::function<void()>& body)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    constexpr std::size_t kFlagsLowWord = offsetof(seccomp_data, args) + 4 * sizeof(std::uint64_t) + 4;
#else
    constexpr std::size_t kFlagsLowWord = offsetof(seccomp_data, args) + 4 * sizeof(std::uint64_t);
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFilterArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),
        // The flags are renameat2's fifth argument; the bit lies in their low word.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsLowWord),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return runFiltered(filter, static_cast<unsigned short>(sizeof filter / sizeof filter[0]), body);
}

// Runs `body` where renameat2 with RENAME_NOREPLACE fails with EINVAL, as on a file system that
// cannot rename without replacing (see runWithFailingRenameNoReplace).
inline bool runWithoutRenameNoReplace(const std::function<void()>& body)
{
    return runWithFailingRenameNoReplace(EINVAL, body);
}

} // namespace pelrano::test
