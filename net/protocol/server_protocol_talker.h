#pragma once

#include <cstdint>
#include <memory>

#include "net/protocol/protocol_talker.h"

namespace pelrano {

class EventLoop;
class ProtocolServerConnection;
class TCPConnectionImpl;

// The server side of one accepted connection: a ProtocolTalker whose conversation runs the other
// way round. When the connection comes up it arms the expectation of a request (the request table
// matched against the request's first word, with the checker createCompletionChecker gives) as
// step 1; every reply it sends re-arms the next request on the same connection as step 3. Bytes
// that arrived after a complete request stay as the start of the next one (pipelining).
//
// Ownership: the talker makes its ProtocolServerConnection; whoever accepts the peer takes it over
// (takeConnection: a TCPIPServer lists and owns it) or the talker keeps it. Either way the talker
// stays attached until the connection goes (connectionDeleted), and then only forgets it: its owner
// (HTTPServer) deletes talkers without a connection. The request table is not owned.
//
// Thread: the loop thread of the connection.
class ServerProtocolTalker : public ProtocolTalker {
public:
    ServerProtocolTalker(EventLoop& loop, Logger* logger, const ResponseTableEntry* requestTable);
    ~ServerProtocolTalker() override;

    void handleConnected() override;
    void connectionDeleted(TCPConnection* connection) override;

    // Queues the reply bytes and arms the next request (step 3) with the table (null: the
    // talker's own) and a fresh checker.
    virtual void sendResponse(DataSource& data, const ResponseTableEntry* table);
    virtual TCPConnection* getConnectionObject() { return getConnection(); }
    virtual std::uint16_t getServerKind() const { return m_serverKind; }
    virtual void setServerKind(std::uint16_t kind) { m_serverKind = kind; }
    virtual std::unique_ptr<DataCompletionChecker> createCompletionChecker() = 0;

    // The connection, for its new owner; null once taken.
    std::unique_ptr<TCPConnectionImpl> takeConnection();
    ProtocolServerConnection* serverConnection() const { return m_serverConnection; }

private:
    std::uint16_t m_serverKind = 0;
    const ResponseTableEntry* m_requestTable;
    std::unique_ptr<TCPConnectionImpl> m_ownConnection;
    ProtocolServerConnection* m_serverConnection;
};

} // namespace pelrano
