#include "net/protocol/protocol_server_connection.h"

#include "core/errors/c_exception.h"
#include "net/protocol/protocol_talker.h"

namespace pelrano {

ProtocolServerConnection::ProtocolServerConnection(EventLoop& loop, ProtocolTalker* talker, Logger* logger)
    : TalkerConnection(loop, talker)
{
    setTimeout(kInitialTimeout);
    setLogger(logger);
}

ProtocolServerConnection::~ProtocolServerConnection()
{
    endLife();
    setLogger(nullptr);
    ServerConnectionImpl::close();
}

void ProtocolServerConnection::poll()
{
    const LifeWatch life = lifeWatch();
    ServerConnectionImpl::poll();
    if (life.alive() && talker() != nullptr && isConnected())
        talker()->handleTimerTick();
}

void ProtocolServerConnection::handleBytesRead(const char* data, std::int32_t length)
{
    const LifeWatch life = lifeWatch();
    ProtocolTalker* talker = this->talker();
    if (talker == nullptr)
        return;
    raiseWriteHold();
    try {
        talker->handleData(data, length);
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

void ProtocolServerConnection::handleWriteComplete()
{
    ServerConnectionImpl::handleWriteComplete();
    if (closesWhenWritten() && !hasPendingWrite())
        close();
}

} // namespace pelrano
