#include "startup/instance_listener.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/bytes/unique_fd.h"
#include "core/text/app_exception.h"
#include "platform/socket_ops.h"

namespace pelrano {

struct InstanceListener::Peer {
    UniqueFd fd;
    std::unique_ptr<SocketWatch> watch; // goes before the descriptor it watches
    InstanceMessageReader reader;
    bool awaitingConfirmation = false;
};

InstanceListener::InstanceListener(const std::string& folder)
    : m_path(instanceSocketPath(folder)), m_user(::geteuid())
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    ::unlink(m_path.c_str());
    m_fd.reset(openListeningSocket(reinterpret_cast<const sockaddr*>(&address), sizeof address, 16));
    if (!m_fd.valid())
        throwAppException(AppException(kErrBindingSocket, "Cannot listen for other instances %d", errno,
                                       "InstanceListener"));
}

InstanceListener::~InstanceListener()
{
    m_peers.clear();
    m_watch.reset();
    m_endpoint.reset();
    if (m_fd.valid()) {
        m_fd.reset();
        ::unlink(m_path.c_str());
    }
}

void InstanceListener::start(EventLoop& loop, Handler handler, RefusalHandler refused,
                             std::chrono::milliseconds requestTimeout)
{
    m_requestTimeout = requestTimeout;
    m_handler = std::move(handler);
    m_refused = std::move(refused);
    m_endpoint = std::make_unique<Endpoint>(loop);
    m_watch = std::make_unique<SocketWatch>(*m_endpoint, m_fd.get(),
                                            static_cast<SocketEventMask>(SocketEvent::Accept),
                                            [this](SocketEvent, int) { accept(); });
}

void InstanceListener::accept()
{
    UniqueFd owned(m_watch->accept());
    const int fd = owned.get();
    if (fd < 0)
        return;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != m_user) {
        std::int64_t uid = length == sizeof peer ? static_cast<std::int64_t>(peer.uid) : -1;
        owned.reset();
        if (m_refused)
            m_refused(uid);
        return;
    }
    std::uint32_t id = m_nextPeer++;
    auto entry = std::make_unique<Peer>();
    entry->fd = std::move(owned);
    entry->watch =
        std::make_unique<SocketWatch>(*m_endpoint, fd, SocketEvent::Read | SocketEvent::Close,
                                      [this, id](SocketEvent event, int) { onPeerEvent(id, event); });
    m_peers[id] = std::move(entry);
    m_endpoint->startTimer(id, m_requestTimeout, [this, id] { answer(id, kInstanceRefused); });
}

void InstanceListener::onPeerEvent(std::uint32_t id, SocketEvent event)
{
    auto found = m_peers.find(id);
    if (found == m_peers.end())
        return;
    Peer& peer = *found->second;
    if (peer.awaitingConfirmation) {
        char confirmation = 0;
        const ssize_t n = peer.watch->receive(&confirmation, 1);
        if (n == 1 && confirmation == kInstanceConfirm)
            confirmed(id);
        else if (n >= 0 || event == SocketEvent::Close || (errno != EAGAIN && errno != EINTR))
            close(id);
        return;
    }
    InstanceMessageReader::State state = peer.reader.state();
    char buffer[4096];
    for (;;) {
        ssize_t n = peer.watch->receive(buffer, sizeof buffer);
        if (n <= 0)
            break;
        state = peer.reader.feed(buffer, static_cast<std::size_t>(n));
        if (state != InstanceMessageReader::State::NeedMore)
            break;
    }
    if (state == InstanceMessageReader::State::Invalid) {
        answer(id, kInstanceRefused);
    } else if (state == InstanceMessageReader::State::Complete) {
        peer.awaitingConfirmation = true;
        m_endpoint->stopTimer(id);
        if (event == SocketEvent::Close || sendWithoutSignal(peer.fd.get(), &kInstanceTaken, 1) != 1) {
            close(id);
            return;
        }
        m_endpoint->startTimer(id, m_requestTimeout, [this, id] { close(id); });
    } else if (event == SocketEvent::Close) {
        answer(id, kInstanceRefused);
    }
}

void InstanceListener::confirmed(std::uint32_t id)
{
    InstanceMessage message = m_peers[id]->reader.message();
    close(id);
    if (m_handler)
        m_handler(message);
}

void InstanceListener::answer(std::uint32_t id, char answer)
{
    auto found = m_peers.find(id);
    if (found == m_peers.end())
        return;
    sendWithoutSignal(found->second->fd.get(), &answer, 1);
    close(id);
}

void InstanceListener::close(std::uint32_t id)
{
    auto found = m_peers.find(id);
    if (found == m_peers.end())
        return;
    m_endpoint->stopTimer(id);
    found->second->watch->stop();
    // The peer's watch may be the one whose handler runs now: let it return before it goes.
    std::unique_ptr<Peer> peer = std::move(found->second);
    m_peers.erase(found);
    m_endpoint->post([kept = std::shared_ptr<Peer>(std::move(peer))] {});
}

} // namespace pelrano
