#pragma once

#include <cstdint>

#include "platform/event_loop.h"

namespace pelrano {

class AppException;
class ProtocolTalker;

// What both kinds of protocol connection, the outgoing one (ProtocolConnection over
// ClientConnection) and the per-peer one (ProtocolServerConnection over ServerConnectionImpl),
// pass on to their talker the same way, each after the socket's own step: connected, write
// progress, a socket error (connectionFailed, then the socket's close after an error unless the
// talker's handling destroyed the connection) and closed (handleConnectionClosed, unless the
// close destroyed the connection). A destructor starts with endLife: the life ends, then the
// talker, unless detached, hears of the deletion once.
//
// Instantiated for ClientConnection and ServerConnectionImpl only (talker_connection.cpp).
// Ownership: the talker is pointed to, not owned. Thread: as Socket.
template <class Socket> class TalkerConnection : public Socket {
public:
    void handleConnected() override;
    void handleWriteProgress(std::int64_t written, std::int64_t total) override;
    void handleError(const AppException& error) override;
    void close() override;
    // Forgets the talker without telling it.
    void detachTalker() { m_talker = nullptr; }
    ProtocolTalker* talker() const { return m_talker; }

protected:
    TalkerConnection(EventLoop& loop, ProtocolTalker* talker) : Socket(loop), m_talker(talker) {}
    ~TalkerConnection() override = default;
    // The first step of the destructor of a connection made on this: nothing of it is touched
    // by a handler from now on, and the talker forgets it.
    void endLife();

private:
    ProtocolTalker* m_talker;
};

} // namespace pelrano
