#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/bytes/unique_fd.h"
#include "platform/endpoint.h"
#include "platform/socket_watch.h"
#include "startup/instance_channel.h"

namespace pelrano {

// The running instance's end of the instance channel (instance_channel.h).
//
// `bind` makes the listening socket early in start-up, while the caller holds the InstanceLock, so
// that a second instance started meanwhile waits in the backlog instead of finding nobody. `start`
// then serves it on the event loop: each peer is checked (SO_PEERCRED: only the listener's own
// user), its one request read (bounded, and given up after kRequestTimeout) and answered 'A'; the
// request goes to the handler once the peer confirms ('G'). A peer that ends, sends anything else
// or does not confirm within kRequestTimeout has its request dropped unhandled (it gave up, and
// told its user so). A malformed request is answered 'R'; a peer of another user is closed without
// an answer and without reading.
//
// Thread: the loop thread. Lifetime: not beyond its loop. Removes its socket file when destroyed.
class InstanceListener {
public:
    using Handler = std::function<void(const InstanceMessage&)>;
    // Told of each peer turned away, with its user id (-1 when it could not be read).
    using RefusalHandler = std::function<void(std::int64_t uid)>;

    static constexpr std::chrono::milliseconds kRequestTimeout{5000};

    // Binds "pelrano.sock" in `folder`, replacing a socket file left by an instance that died (the
    // caller holds the lock, so no live instance owns it). Raises AppException kErrBindingSocket
    // with the system error when the socket cannot be made.
    explicit InstanceListener(const std::string& folder);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    // Serves requests on `loop` until destroyed; a peer that has not sent its whole request within
    // `requestTimeout` is answered 'R', one that has not confirmed within it is dropped. Call
    // once. The handler's failures reach the loop's guard.
    void start(EventLoop& loop, Handler handler, RefusalHandler refused = {},
               std::chrono::milliseconds requestTimeout = kRequestTimeout);

    const std::string& socketPath() const { return m_path; }

private:
    struct Peer;
    void accept();
    void onPeerEvent(std::uint32_t id, SocketEvent event);
    void answer(std::uint32_t id, char answer);
    void confirmed(std::uint32_t id);
    void close(std::uint32_t id);

    std::string m_path;
    UniqueFd m_fd;
    uid_t m_user;
    std::chrono::milliseconds m_requestTimeout = kRequestTimeout;
    Handler m_handler;
    RefusalHandler m_refused;
    std::unique_ptr<Endpoint> m_endpoint;
    std::unique_ptr<SocketWatch> m_watch;
    std::map<std::uint32_t, std::unique_ptr<Peer>> m_peers;
    std::uint32_t m_nextPeer = 1;
};

} // namespace pelrano
