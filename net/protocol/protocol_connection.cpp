#include "net/protocol/protocol_connection.h"

#include "net/protocol/protocol_talker.h"

namespace pelrano {

ProtocolConnection::ProtocolConnection(EventLoop& loop, ProtocolTalker* talker, Logger* logger)
    : ClientConnection(loop), m_talker(talker)
{
    setLogger(logger);
}

ProtocolConnection::~ProtocolConnection()
{
    beginDestruction();
    if (ProtocolTalker* talker = m_talker) {
        m_talker = nullptr;
        talker->connectionDeleted(this);
    }
}

void ProtocolConnection::handleBytesRead(const char* data, std::int32_t length)
{
    if (m_talker != nullptr)
        m_talker->handleData(data, length);
}

char* ProtocolConnection::directReadRoom(std::int64_t& room)
{
    room = 0;
    return m_talker != nullptr ? m_talker->directReadRoom(room) : nullptr;
}

std::int64_t ProtocolConnection::discardReceivedBeforeTLS()
{
    return m_talker != nullptr ? m_talker->dropUnprocessed() : 0;
}

void ProtocolConnection::handleWriteProgress(std::int64_t written, std::int64_t total)
{
    ClientConnection::handleWriteProgress(written, total);
    if (m_talker != nullptr)
        m_talker->handleWriteProgress(written, total);
}

void ProtocolConnection::handleWriteComplete()
{
    const LifeWatch life = lifeWatch();
    ClientConnection::handleWriteComplete();
    if (life.alive() && m_talker != nullptr)
        m_talker->handleWriteComplete();
}

void ProtocolConnection::handleConnected()
{
    ClientConnection::handleConnected();
    if (m_talker != nullptr)
        m_talker->handleConnected();
}

void ProtocolConnection::close()
{
    const LifeWatch life = lifeWatch();
    ClientConnection::close();
    if (life.alive() && m_talker != nullptr)
        m_talker->handleConnectionClosed();
}

void ProtocolConnection::handleError(const AppException& error)
{
    const LifeWatch life = lifeWatch();
    if (m_talker != nullptr) {
        m_talker->connectionFailed(isConnected(), error);
        if (life.ended())
            return;
    }
    closeAfterError(error);
}

void ProtocolConnection::connectToHost(const char* host, std::uint16_t port, bool useTLS, bool icsFlag)
{
    if (isConnected() || isOpening())
        ClientConnection::close();
    ClientConnection::connectToHost(host, port, useTLS, icsFlag);
}

} // namespace pelrano
