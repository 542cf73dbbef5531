#pragma once

#include "net/sockets/server_connection_impl.h"

namespace pelrano {

class ProtocolTalker;

// The per-peer connection of a server-side talker: it takes over one accepted socket (it never
// listens) and forwards its events to the talker that made it: connected, bytes read (inside a
// write hold, so everything the talker sends while processing is only queued, never written from
// inside the read handler; it goes out as soon as the loop is back from the read: postWrite),
// write progress, a socket error (connectionFailed, then its own close),
// closed (handleConnectionClosed, unless the close destroyed the connection) and its
// destruction (connectionDeleted), and every timer tick (handleTimerTick). Write completion is not forwarded;
// when the connection was asked to close once written (setCloseWhenWritten), it closes as its queue runs
// empty.
//
// Ownership: its talker owns it once installed with setConnection, or its server lists it;
// either way the talker is not owned. Thread: as ServerConnectionImpl.
class ProtocolServerConnection : public ServerConnectionImpl {
public:
    static constexpr std::int32_t kInitialTimeout = 60;

    ProtocolServerConnection(EventLoop& loop, ProtocolTalker* talker, Logger* logger);
    ~ProtocolServerConnection() override;

    void handleConnected() override;
    // The base's tick, then the talker's handleTimerTick.
    void poll() override;
    void handleBytesRead(const char* data, std::int32_t length) override;
    void handleWriteProgress(std::int64_t written, std::int64_t total) override;
    void handleError(const AppException& error) override;
    void handleWriteComplete() override;
    void close() override;
    void detachTalker() { m_talker = nullptr; }
    ProtocolTalker* talker() const { return m_talker; }

private:
    ProtocolTalker* m_talker;
};

} // namespace pelrano
