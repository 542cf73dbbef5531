#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelrano {

class Endpoint;
class EventLoop;

// One address of a look-up result, ready for connect(2) once its port is set.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

struct HostLookupResult {
    int error = 0;                        // 0, or getaddrinfo's code (EAI_NONAME, EAI_AGAIN, ...)
    std::vector<SocketAddress> addresses; // in getaddrinfo's order; port 0
};

// An asynchronous host look-up: getaddrinfo runs on a thread of its own and its result is posted
// back to the endpoint, where `onDone` runs once, on the loop thread, inside the loop's guard.
//
// Cancelling (cancel, destroying the look-up, or destroying the endpoint) means `onDone` never
// runs, even when the result is already on its way; the worker thread finishes its getaddrinfo
// on its own and its result is dropped. Nothing waits for it.
//
// Thread: the loop thread only, which each call checks (EventLoop::isLoopThread): a call from
// another thread stops the program. Lifetime: not beyond its loop.
class HostLookup {
public:
    using Handler = std::function<void(const HostLookupResult& result)>;

    // Starts the look-up of `host` for stream sockets of `family` (AF_UNSPEC: any). Raises
    // CException with the system error number when the thread cannot be started.
    HostLookup(Endpoint& endpoint, std::string host, int family, Handler onDone);
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Whether the result is still to be delivered.
    bool isPending() const;
    // Makes sure `onDone` never runs. Idempotent.
    void cancel();

private:
    EventLoop& m_loop;
    std::uint64_t m_key = 0;
};

} // namespace pelrano
