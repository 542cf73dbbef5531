#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <functional>
#include <thread>

namespace pelrano::test {

// The architecture a seccomp filter of the tests checks first (its system call numbers are this
// architecture's); 0 where the tests name none, and no filter can be set.
#if defined(__x86_64__)
constexpr unsigned kFilterArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kFilterArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kFilterArch = 0;
#endif

// Binds the filter to the calling thread alone (it ends with the thread); false when it cannot
// be set (no architecture named, or a kernel without seccomp).
inline bool filterThisThread(sock_filter* filter, unsigned short count)
{
    if (kFilterArch == 0)
        return false;
    sock_fprog program{count, filter};
    // Both attributes are the calling thread's own.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// Runs `body` on a thread of its own bound to the filter; false, with `body` not run, where the
// filter cannot be set.
inline bool runFiltered(sock_filter* filter, unsigned short count, const std::function<void()>& body)
{
    bool ran = false;
    std::thread thread([&] {
        if (!filterThisThread(filter, count))
            return;
        ran = true;
        body();
    });
    thread.join();
    return ran;
}

} // namespace pelrano::test
