#include "net/protocol/protocol_connection.h"

#include "net/protocol/protocol_talker.h"

namespace pelrano {

ProtocolConnection::ProtocolConnection(EventLoop& loop, ProtocolTalker* talker, Logger* logger)
    : TalkerConnection(loop, talker)
{
    setLogger(logger);
}

ProtocolConnection::~ProtocolConnection()
{
    endLife();
}

void ProtocolConnection::handleBytesRead(const char* data, std::int32_t length)
{
    if (ProtocolTalker* talker = this->talker())
        talker->handleData(data, length);
}

char* ProtocolConnection::directReadRoom(std::int64_t& room)
{
    room = 0;
    ProtocolTalker* talker = this->talker();
    return talker != nullptr ? talker->directReadRoom(room) : nullptr;
}

std::int64_t ProtocolConnection::awaitedBytes()
{
    ProtocolTalker* talker = this->talker();
    return talker != nullptr ? talker->awaitedResponseBytes() : 0;
}

std::int64_t ProtocolConnection::discardReceivedBeforeTLS()
{
    ProtocolTalker* talker = this->talker();
    return talker != nullptr ? talker->dropUnprocessed() : 0;
}

void ProtocolConnection::handleWriteComplete()
{
    const LifeWatch life = lifeWatch();
    ClientConnection::handleWriteComplete();
    if (life.alive() && talker() != nullptr)
        talker()->handleWriteComplete();
}

void ProtocolConnection::connectToHost(const char* host, std::uint16_t port, bool useTLS, bool icsFlag)
{
    if (isConnected() || isOpening())
        ClientConnection::close();
    ClientConnection::connectToHost(host, port, useTLS, icsFlag);
}

} // namespace pelrano
