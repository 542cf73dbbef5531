#pragma once

#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/patience.h"
#include "support/syscall_filter.h"

namespace pelrano::test {

// A disk that takes its time: `body` runs on a thread of its own where every fsync and fdatasync
// (of that thread and the threads it starts) waits until the test lets it go, as a slow or busy
// disk makes a sync wait. The waiting calls are seccomp user notifications, answered by a thread
// of this object; once `release` is called they, and every later one, go on to the real call.
// Ends with the body's thread (the destructor releases and joins). started() is false where no
// such filter can be set (the case then skips).
class HeldSyncs {
public:
    explicit HeldSyncs(std::function<void()> body)
    {
        std::promise<int> listener;
        std::future<int> listening = listener.get_future();
        m_body = std::thread([this, body = std::move(body), &listener] {
            const int fd = listen();
            listener.set_value(fd);
            if (fd < 0)
                return;
            body();
        });
        m_fd = listening.get();
        if (m_fd < 0) {
            m_body.join();
            return;
        }
        m_answering = std::thread([this] { answer(); });
    }
    HeldSyncs(const HeldSyncs&) = delete;
    HeldSyncs& operator=(const HeldSyncs&) = delete;
    ~HeldSyncs()
    {
        release();
        if (m_body.joinable())
            m_body.join();
        m_stop = true;
        if (m_answering.joinable())
            m_answering.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool started() const { return m_fd >= 0; }
    // Waits until `count` syncs wait at once; false when kPatience passed first.
    bool waitHeld(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_held.size() >= count; });
    }
    std::size_t held()
    {
        std::lock_guard lock(m_mutex);
        return m_held.size();
    }
    // Lets the waiting syncs and every later one go to the disk.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        for (const std::uint64_t id : m_held)
            proceed(id);
        m_held.clear();
        m_changed.notify_all();
    }
    // Waits for the body to end.
    void join()
    {
        if (m_body.joinable())
            m_body.join();
    }

private:
    // Binds this thread to a filter that hands its syncs to the listener answered here.
    static int listen()
    {
        if (kFilterArch == 0)
            return -1;
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFilterArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 1, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fdatasync, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            return -1;
        return static_cast<int>(
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    }

    void answer()
    {
        seccomp_notif_sizes sizes{};
        if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0)
            return;
        std::vector<char> notice(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
        while (!m_stop) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            // Every thread bound to the filter has ended: nothing more can come.
            if ((ready.revents & POLLIN) == 0)
                return;
            std::fill(notice.begin(), notice.end(), 0);
            auto* received = reinterpret_cast<seccomp_notif*>(notice.data());
            if (::ioctl(m_fd, SECCOMP_IOCTL_NOTIF_RECV, received) != 0)
                continue;
            std::lock_guard lock(m_mutex);
            if (m_released) {
                proceed(received->id);
                continue;
            }
            m_held.push_back(received->id);
            m_changed.notify_all();
        }
    }

    // Lets the call `id` go on to the kernel's own sync.
    void proceed(std::uint64_t id) const
    {
        seccomp_notif_resp response{};
        response.id = id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        static_cast<void>(::ioctl(m_fd, SECCOMP_IOCTL_NOTIF_SEND, &response));
    }

    int m_fd = -1;
    std::thread m_body;
    std::thread m_answering;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint64_t> m_held;
    bool m_released = false;
};

} // namespace pelrano::test
