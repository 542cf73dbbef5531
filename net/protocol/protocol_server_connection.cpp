#include "net/protocol/protocol_server_connection.h"

#include "core/errors/c_exception.h"
#include "net/protocol/protocol_talker.h"

namespace pelrano {

ProtocolServerConnection::ProtocolServerConnection(EventLoop& loop, ProtocolTalker* talker, Logger* logger)
    : ServerConnectionImpl(loop), m_talker(talker)
{
    setTimeout(kInitialTimeout);
    setLogger(logger);
}

ProtocolServerConnection::~ProtocolServerConnection()
{
    beginDestruction();
    if (ProtocolTalker* talker = m_talker) {
        m_talker = nullptr;
        talker->connectionDeleted(this);
    }
    setLogger(nullptr);
    ServerConnectionImpl::close();
}

void ProtocolServerConnection::handleConnected()
{
    ServerConnectionImpl::handleConnected();
    if (m_talker != nullptr)
        m_talker->handleConnected();
}

void ProtocolServerConnection::poll()
{
    const LifeWatch life = lifeWatch();
    ServerConnectionImpl::poll();
    if (life.alive() && m_talker != nullptr && isConnected())
        m_talker->handleTimerTick();
}

void ProtocolServerConnection::handleBytesRead(const char* data, std::int32_t length)
{
    const LifeWatch life = lifeWatch();
    if (m_talker == nullptr)
        return;
    raiseWriteHold();
    try {
        m_talker->handleData(data, length);
    } catch (const CException&) {
        if (life.ended())
            return;
        lowerWriteHold();
        throw;
    }
    if (life.ended())
        return;
    lowerWriteHold();
    // The reply goes out once the loop is back from this read, not from inside it, and without
    // waiting for the next tick: a client that waits for each reply before its next request
    // would otherwise get at most one reply per tick. The scheduled write stays as the fallback.
    if (hasPendingWrite()) {
        scheduleWrite();
        postWrite();
    }
}

void ProtocolServerConnection::handleWriteProgress(std::int64_t written, std::int64_t total)
{
    ServerConnectionImpl::handleWriteProgress(written, total);
    if (m_talker != nullptr)
        m_talker->handleWriteProgress(written, total);
}

void ProtocolServerConnection::handleError(const AppException& error)
{
    const LifeWatch life = lifeWatch();
    if (m_talker != nullptr) {
        m_talker->connectionFailed(isConnected(), error);
        if (life.ended())
            return;
    }
    closeAfterError(error);
}

void ProtocolServerConnection::handleWriteComplete()
{
    ServerConnectionImpl::handleWriteComplete();
    if (closesWhenWritten() && !hasPendingWrite())
        close();
}

void ProtocolServerConnection::close()
{
    const LifeWatch life = lifeWatch();
    ServerConnectionImpl::close();
    if (life.alive() && m_talker != nullptr)
        m_talker->handleConnectionClosed();
}

} // namespace pelrano
