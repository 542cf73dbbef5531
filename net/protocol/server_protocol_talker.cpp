#include "net/protocol/server_protocol_talker.h"

#include "net/protocol/protocol_server_connection.h"

namespace pelrano {

ServerProtocolTalker::ServerProtocolTalker(EventLoop& loop, Logger* logger,
                                           const ResponseTableEntry* requestTable)
    : ProtocolTalker(logger, nullptr), m_requestTable(requestTable)
{
    auto connection = std::make_unique<ProtocolServerConnection>(loop, this, logger);
    m_serverConnection = connection.get();
    m_ownConnection = std::move(connection);
    attachConnection(m_serverConnection);
}

ServerProtocolTalker::~ServerProtocolTalker()
{
    if (m_ownConnection) {
        attachConnection(nullptr); // detaches the connection before it goes
        m_ownConnection.reset();
    }
}

std::unique_ptr<TCPConnectionImpl> ServerProtocolTalker::takeConnection()
{
    return std::move(m_ownConnection);
}

void ServerProtocolTalker::handleConnected()
{
    ProtocolTalker::handleConnected();
    setCompletionChecker(createCompletionChecker());
    setExpectedResponse(m_requestTable, 1);
}

void ServerProtocolTalker::connectionDeleted(TCPConnection* connection)
{
    if (TCPConnection* own = getConnection())
        own->setLogger(nullptr);
    if (connection == m_serverConnection)
        m_serverConnection = nullptr;
    if (m_ownConnection.get() == connection)
        static_cast<void>(m_ownConnection.release()); // being destroyed already
    ProtocolTalker::connectionDeleted(connection);
}

void ServerProtocolTalker::sendResponse(DataSource& data, const ResponseTableEntry* table)
{
    sendData(data, 3, table != nullptr ? table : m_requestTable, createCompletionChecker(), nullptr);
}

} // namespace pelrano
