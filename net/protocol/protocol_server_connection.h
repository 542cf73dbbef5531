#pragma once

#include "net/protocol/talker_connection.h"
#include "net/sockets/server_connection_impl.h"

namespace pelrano {

extern template class TalkerConnection<ServerConnectionImpl>;

// The per-peer connection of a server-side talker: it takes over one accepted socket (it never
// listens) and forwards its events to the talker that made it: connected, bytes read (inside a
// write hold, so everything the talker sends while processing is only queued, never written from
// inside the read handler; it goes out as soon as the loop is back from the read: postWrite),
// write progress, a socket error (connectionFailed, then its own close),
// closed (handleConnectionClosed, unless the close destroyed the connection) and its
// destruction (connectionDeleted), and every timer tick (handleTimerTick). Write completion is not forwarded;
// when the connection was asked to close once written (setCloseWhenWritten), it closes as its queue runs
// empty.
// The events the outgoing connection forwards alike come from TalkerConnection.
//
// Ownership: its talker owns it once installed with setConnection, or its server lists it;
// either way the talker is not owned. Thread: as ServerConnectionImpl.
class ProtocolServerConnection : public TalkerConnection<ServerConnectionImpl> {
public:
    static constexpr std::int32_t kInitialTimeout = 60;

    ProtocolServerConnection(EventLoop& loop, ProtocolTalker* talker, Logger* logger);
    ~ProtocolServerConnection() override;

    // The base's tick, then the talker's handleTimerTick.
    void poll() override;
    void handleBytesRead(const char* data, std::int32_t length) override;
    void handleWriteComplete() override;
};

} // namespace pelrano
