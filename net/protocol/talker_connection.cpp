#include "net/protocol/talker_connection.h"

#include "core/text/app_exception.h"
#include "net/protocol/protocol_talker.h"
#include "net/sockets/client_connection.h"
#include "net/sockets/server_connection_impl.h"

namespace pelrano {

template <class Socket> void TalkerConnection<Socket>::endLife()
{
    this->beginDestruction();
    if (ProtocolTalker* talker = m_talker) {
        m_talker = nullptr;
        talker->connectionDeleted(this);
    }
}

template <class Socket> void TalkerConnection<Socket>::handleConnected()
{
    Socket::handleConnected();
    if (m_talker != nullptr)
        m_talker->handleConnected();
}

template <class Socket>
void TalkerConnection<Socket>::handleWriteProgress(std::int64_t written, std::int64_t total)
{
    Socket::handleWriteProgress(written, total);
    if (m_talker != nullptr)
        m_talker->handleWriteProgress(written, total);
}

template <class Socket> void TalkerConnection<Socket>::handleError(const AppException& error)
{
    const LifeWatch life = this->lifeWatch();
    if (m_talker != nullptr) {
        m_talker->connectionFailed(this->isConnected(), error);
        if (life.ended())
            return;
    }
    this->closeAfterError(error);
}

template <class Socket> void TalkerConnection<Socket>::close()
{
    const LifeWatch life = this->lifeWatch();
    Socket::close();
    if (life.alive() && m_talker != nullptr)
        m_talker->handleConnectionClosed();
}

template class TalkerConnection<ClientConnection>;
template class TalkerConnection<ServerConnectionImpl>;

} // namespace pelrano
