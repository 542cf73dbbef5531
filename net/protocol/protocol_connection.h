#pragma once

#include "net/protocol/talker_connection.h"
#include "net/sockets/client_connection.h"

namespace pelrano {

extern template class TalkerConnection<ClientConnection>;

// The outgoing connection a client talker owns: it turns its events into calls on the talker
// (bytes read -> handleData, write progress, write complete, connected, closed -> after the
// close handleConnectionClosed, a socket error -> connectionFailed and then its own close unless
// the talker's handling destroyed it, its destruction -> connectionDeleted unless detached).
// The events the per-peer connection forwards alike come from TalkerConnection.
//
// Ownership: owned by its talker, which it points back to without owning; the talker detaches
// it before deleting it. Thread: as ClientConnection.
class ProtocolConnection : public TalkerConnection<ClientConnection> {
public:
    ProtocolConnection(EventLoop& loop, ProtocolTalker* talker, Logger* logger);
    ~ProtocolConnection() override;

    void handleBytesRead(const char* data, std::int32_t length) override;
    // The talker's room behind a large response it has made room for.
    char* directReadRoom(std::int64_t& room) override;
    // The rest of that response the talker knows is on its way.
    std::int64_t awaitedBytes() override;
    void handleWriteComplete() override;
    // The talker's bytes beyond the response it is processing go (ProtocolTalker::dropUnprocessed).
    std::int64_t discardReceivedBeforeTLS() override;
    // Closes an open socket first, without telling the talker, then connects.
    void connectToHost(const char* host, std::uint16_t port, bool useTLS, bool icsFlag = false) override;
};

} // namespace pelrano
